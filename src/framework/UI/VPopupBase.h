#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/KeyFocus.h"
#include "engine/ui/RectTransform.h"

namespace VT::UI {

/// Base of every popup: a panel (`rectPopup`) that springs in and out over an optional
/// backdrop (`background`), both placed under the popup's own object. That object stays
/// active; its CanvasGroup (required: added at creation when missing) blocks the pointer
/// while the popup is shown. The animations run in real time, so popups work while the game
/// is paused. No state is kept: subclasses learn of a show or hide through OnShow / OnHide,
/// called as the animation starts. Show, Hide and Reset each end whatever animation of the
/// popup is still running, so the last call decides how the popup ends up, whatever the
/// timing. Subclasses that override OnCreate call this one first.
///
/// While shown, the popup's buttons and toggles (every VButton and VToggle active under the
/// panel at the moment it is shown) are worked by the keys through a KeyFocus on the popup's
/// own object, starting on `firstFocus`; hiding or resetting the popup gives the keys back.
class VPopupBase : public engine::Component {
public:
    /// Length of every show and hide animation, in seconds.
    static constexpr float ANIM_DURATION = 0.3f;

    /// The panel; it must carry its own CanvasGroup, which the fade animates.
    engine::Ref<engine::RectTransform> rectPopup;
    /// The backdrop behind the panel, optional; its alpha fades.
    engine::Ref<engine::CanvasGroup> background;
    /// The button the key focus starts on at each show; the panel's first one when empty.
    engine::Ref<engine::SceneObject> firstFocus;

    /// The key focus (added at creation), enabled while the popup is shown.
    engine::KeyFocus* Focus() const { return _focus.Get(); }

    /// Springs the panel in (ease-out-back), fades the backdrop up from its present alpha,
    /// starts blocking the pointer, then calls OnShow.
    void Show();
    /// Springs the panel out (ease-in-back), fades the backdrop down from its present alpha
    /// (deactivating it at the end), stops blocking the pointer, then calls OnHide. The
    /// panel deactivates when its shrink ends.
    void Hide();
    /// Deactivates panel and backdrop at once, ending their animations. OnHide is not called
    /// and pointer blocking is left as it is.
    void Reset();

    /// Called by Show, as the animation starts.
    virtual void OnShow() = 0;
    /// Called by Hide, as the animation starts.
    virtual void OnHide() = 0;

protected:
    VPopupBase() = default;

    void OnCreate() override;

private:
    engine::CanvasGroup& canvasGroup();
    void StartFocus();
    void StopFocus();

    engine::Ref<engine::CanvasGroup> _canvasGroup;
    engine::Ref<engine::KeyFocus> _focus;
};

}  // namespace VT::UI
