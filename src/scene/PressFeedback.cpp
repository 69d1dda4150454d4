/*
 * Scales a button down on press and back on release, always from the scale stored at creation, so
 * repeated presses never drift. The held flag tells the disable handler whether a press was cut
 * short, in which case the scale snaps back without a tween.
 */
#include "scene/PressFeedback.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tween/TransformTweens.h"
#include "framework/Button/VButton.h"

namespace scene {

void PressFeedback::OnCreate() {
    rest_ = GetTransform().LocalScale();
}

void PressFeedback::OnDisable() {
    // A button switched off while held (its popup closing) never gets the release.
    if (!held_) return;
    held_ = false;
    tween_.Kill();
    GetTransform().SetLocalScale(rest_);
}

void PressFeedback::OnPointerDown(const engine::PointerEvent&) {
    const auto* button = GetSceneObject().GetComponent<VT::BUTTON::VButton>();
    if (button != nullptr && !button->Interactable) return;
    held_ = true;
    ScaleTo(rest_ * kPressedScale);
}

void PressFeedback::OnPointerUp(const engine::PointerEvent&) {
    held_ = false;
    ScaleTo(rest_);
}

void PressFeedback::ScaleTo(engine::Vector3 scale) {
    // A release can come before the press tween's 0.08 seconds are over; without this, both would
    // drive the scale.
    tween_.Kill();
    tween_ = engine::DOScale(GetTransform(), scale, kSeconds).SetUpdate(true);
}

}  // namespace scene
