#pragma once

#include "engine/core/Component.h"
#include "engine/core/Vector3.h"
#include "engine/tween/Tween.h"

namespace engine {
class PointerEvent;
}

namespace scene {

/// Sinks a button a little while it is held, so a press is felt before the click lands.
/// Honours the button's Interactable switch. Real time: buttons are pressed while paused.
/// It moves between the rest scale the button had at creation and a fraction of it, and
/// touches no tween but its own, so other animations of the button (a toggle's punch) play
/// alongside and everything settles at the rest scale.
class PressFeedback final : public engine::Component {
public:
    static constexpr float kPressedScale = 0.92f;
    static constexpr float kSeconds = 0.08f;

protected:
    void OnCreate() override;
    void OnDisable() override;
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;

private:
    void ScaleTo(engine::Vector3 scale);

    engine::Vector3 rest_ = engine::Vector3::One();
    engine::Tween tween_;
    bool held_ = false;
};

}  // namespace scene
