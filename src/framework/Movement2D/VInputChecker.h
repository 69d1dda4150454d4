#pragma once

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/input/KeyCode.h"
#include "framework/Button/VButton.h"

namespace VT::CONTROLLER {

/// Maps the movement actions to keys and on-screen buttons and says which are held now. An
/// action is held while any of its keys is down (the continuous state, every frame, not only
/// the frame it went down) or, with none of them down, while its button IsPressed. Keys are
/// read in list order and the button only when no key is held.
///
/// A button left unset, or destroyed, simply never counts as held, so a keyboard-only scene
/// needs no buttons. The lists and buttons are scene-authored (public so the scene builder can
/// set them); every list may hold any number of keys, none included.
class VInputChecker final : public engine::Component {
public:
    std::vector<engine::KeyCode> upKeys{engine::KeyCode::UpArrow, engine::KeyCode::W};
    std::vector<engine::KeyCode> downKeys{engine::KeyCode::DownArrow, engine::KeyCode::S};
    std::vector<engine::KeyCode> leftKeys{engine::KeyCode::LeftArrow, engine::KeyCode::A};
    std::vector<engine::KeyCode> rightKeys{engine::KeyCode::RightArrow, engine::KeyCode::D};
    std::vector<engine::KeyCode> runKeys{engine::KeyCode::LeftShift, engine::KeyCode::RightShift};
    std::vector<engine::KeyCode> crouchKeys{engine::KeyCode::LeftControl,
                                            engine::KeyCode::RightControl};
    std::vector<engine::KeyCode> pickupKeys{engine::KeyCode::E};
    std::vector<engine::KeyCode> throwKeys{engine::KeyCode::Q};
    engine::Ref<BUTTON::VButton> upButton;
    engine::Ref<BUTTON::VButton> downButton;
    engine::Ref<BUTTON::VButton> leftButton;
    engine::Ref<BUTTON::VButton> rightButton;
    engine::Ref<BUTTON::VButton> runButton;
    engine::Ref<BUTTON::VButton> crouchButton;
    engine::Ref<BUTTON::VButton> pickupButton;
    engine::Ref<BUTTON::VButton> throwButton;

    bool Up() const { return IsHeld(upKeys, upButton); }
    bool Down() const { return IsHeld(downKeys, downButton); }
    bool Left() const { return IsHeld(leftKeys, leftButton); }
    bool Right() const { return IsHeld(rightKeys, rightButton); }
    bool Run() const { return IsHeld(runKeys, runButton); }
    bool Crouch() const { return IsHeld(crouchKeys, crouchButton); }
    bool Pickup() const { return IsHeld(pickupKeys, pickupButton); }
    bool Throw() const { return IsHeld(throwKeys, throwButton); }

private:
    static bool IsHeld(const std::vector<engine::KeyCode>& keys,
                       const engine::Ref<BUTTON::VButton>& button);
};

}  // namespace VT::CONTROLLER
