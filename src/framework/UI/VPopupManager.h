#pragma once

#include <type_traits>
#include <vector>

#include "engine/core/Ref.h"
#include "framework/Manager/VMonoSingleton.h"
#include "framework/UI/VPopupBase.h"

namespace VT::UI {

/// Opens and closes popups by type. At creation it collects every VPopupBase on its own
/// object and the active objects below it, in hierarchy order (its own object first, then
/// depth first); popups added or activated later are not seen.
class VPopupManager : public VMonoSingleton<VPopupManager> {
public:
    /// Shows the first collected popup that is a T (or derives from it); none: nothing.
    template <class T>
    void Show() {
        if (VPopupBase* popup = First<T>()) popup->Show();
    }
    /// Hides the first collected popup that is a T (or derives from it); none: nothing.
    template <class T>
    void Hide() {
        if (VPopupBase* popup = First<T>()) popup->Hide();
    }

protected:
    void OnCreate() override;

private:
    template <class T>
    VPopupBase* First() const {
        static_assert(std::is_base_of_v<VPopupBase, T>, "Show<T> and Hide<T> take a popup type");
        for (const engine::Ref<VPopupBase>& popup : _popups) {
            if (dynamic_cast<T*>(popup.Get()) != nullptr) return popup.Get();
        }
        return nullptr;
    }

    std::vector<engine::Ref<VPopupBase>> _popups;
};

}  // namespace VT::UI
