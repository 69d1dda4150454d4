/*
 * Makes sure its object has an Image at creation and takes clicks with an empty handler, so no
 * state changes.
 */
#include "framework/Button/VSwitch.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/PointerEvent.h"

namespace VT::BUTTON {

void VSwitch::OnCreate() {
    engine::SceneObject& object = GetSceneObject();
    if (object.GetComponent<engine::Image>() == nullptr) object.AddComponent<engine::Image>();
}

void VSwitch::OnPointerClick(const engine::PointerEvent& /*event*/) {}

}  // namespace VT::BUTTON
