#include "scene/PressFeedback.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "framework/Button/VButton.h"

namespace scene {

void PressFeedback::OnPointerDown(const engine::PointerEvent&) {
    const auto* button = GetSceneObject().GetComponent<VT::BUTTON::VButton>();
    if (button != nullptr && !button->Interactable) return;
    ScaleTo(kPressedScale);
}

void PressFeedback::OnPointerUp(const engine::PointerEvent&) {
    ScaleTo(1.0f);
}

void PressFeedback::ScaleTo(float scale) {
    engine::Transform& transform = GetTransform();
    engine::Engine::Current().Tweens().KillTarget(transform);
    engine::DOScale(transform, scale, kSeconds).SetUpdate(true);
}

}  // namespace scene
