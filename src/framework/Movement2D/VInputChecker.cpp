/*
 * Answers the held question for every action through one shared test, which stops at the first key
 * found down and looks at the button last.
 */
#include "framework/Movement2D/VInputChecker.h"

#include <algorithm>

#include "engine/input/Input.h"

namespace VT::CONTROLLER {

bool VInputChecker::IsHeld(const std::vector<engine::KeyCode>& keys,
                           const engine::Ref<BUTTON::VButton>& button) {
    if (std::any_of(keys.begin(), keys.end(), engine::Input::GetKey)) return true;
    const BUTTON::VButton* pressable = button.Get();
    return pressable != nullptr && pressable->IsPressed();
}

}  // namespace VT::CONTROLLER
