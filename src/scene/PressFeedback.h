#pragma once

#include "engine/core/Component.h"

namespace engine {
class PointerEvent;
}

namespace scene {

/// Sinks a button a little while it is held, so a press is felt before the click lands.
/// Honours the button's Interactable switch. Real time: buttons are pressed while paused.
class PressFeedback final : public engine::Component {
public:
    static constexpr float kPressedScale = 0.92f;
    static constexpr float kSeconds = 0.08f;

protected:
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;

private:
    void ScaleTo(float scale);
};

}  // namespace scene
