#pragma once

#include <functional>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Task.h"
#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {

/// Shows the logo on its background for one second of scaled time, then hands over.
class VOpeningManager : public VMonoSingleton<VOpeningManager> {
public:
    engine::Ref<engine::SceneObject> logo;
    engine::Ref<engine::SceneObject> bg;
    static constexpr float SHOW_DURATION = 1.0f;

    /// Shows the opening now and calls `onComplete` (may be empty) once it is hidden. The wait
    /// is this component's task: deactivating or destroying it drops the completion.
    void Show(std::function<void()> onComplete);
    /// Hides both objects at once.
    void Reset();

private:
    engine::Task OpeningCoroutine(std::function<void()> onComplete);
};

}  // namespace VT::MANAGER
