/*
 * Answers a click in a fixed order: restart the punch, play the sound, then toggle the panel if
 * there is one.
 */
#include "scene/sandbox/SandboxButton.h"

#include "engine/core/Engine.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "framework/Manager/VSoundManager.h"
#include "framework/Utils/VRectUtils.h"

namespace scene {

void SandboxButton::OnPointerClick(const engine::PointerEvent& /*event*/) {
    engine::Transform& transform = GetTransform();
    // Earlier tweens on this transform go first, so quick clicks don't stack punches on a scale
    // that is still swinging.
    engine::Engine::Current().Tweens().KillTarget(transform, true);
    engine::DOPunchScale(transform, {0.2f, 0.2f, 0.0f}, 0.3f);
    VT::MANAGER::VSoundManager::Instance().PlaySfxOnDict(soundKey);
    if (engine::RectTransform* target = panel.Get()) {
        if (target->GetSceneObject().ActiveSelf()) {
            VT::UTILS::VRectUtils::HideWithAnim(*target, 0.3f);
        } else {
            VT::UTILS::VRectUtils::ShowWithAnim(*target, 0.3f);
        }
    }
}

}  // namespace scene
