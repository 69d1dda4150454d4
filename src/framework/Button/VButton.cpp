/*
 * Turns pointer hooks into a pressed flag and a click action. Down sets the flag, up and exit
 * clear it, and a click leaves it alone.
 */
#include "framework/Button/VButton.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEvent.h"
#include "framework/Manager/VSoundManager.h"

namespace VT::BUTTON {

void VButton::OnCreate() {
    engine::SceneObject& object = GetSceneObject();
    if (object.GetComponent<engine::Image>() == nullptr) object.AddComponent<engine::Image>();
}

void VButton::OnPointerDown(const engine::PointerEvent& /*event*/) {
    if (Interactable) isPressed_ = true;
}

void VButton::OnPointerUp(const engine::PointerEvent& /*event*/) {
    if (Interactable) isPressed_ = false;
}

void VButton::OnPointerExit(const engine::PointerEvent& /*event*/) {
    if (Interactable) isPressed_ = false;
}

void VButton::OnPointerClick(const engine::PointerEvent& /*event*/) {
    if (!Interactable) return;
    // The handler runs before sfxId is read, so a key it changes already applies to this click.
    onClick.Invoke();
    if (!sfxId.empty()) MANAGER::VSoundManager::Instance().PlaySfxOnDict(sfxId);
}

}  // namespace VT::BUTTON
