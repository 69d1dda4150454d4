#pragma once

#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Vector3.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Image.h"
#include "framework/Event/VAction.h"

namespace engine {
class PointerEvent;
}

/// A one-image on/off toggle: its Image shows `spriteOn` or `spriteOff`. A click flips the
/// state, reports it, punches the icon and plays the matching sound; Toggle() does the same
/// without the sound, Initialize() only sets state and sprite. Neither checks that the state
/// really changes. Requires an Image on its object: one is added at creation when missing.
class VToggle final : public engine::Component {
public:
    static constexpr float PUNCH_DURATION = 0.2f;

    bool IsOn() const { return isOn_; }
    /// Called with the new state after every Toggle() and click.
    VAction<bool> onSwitch;
    std::shared_ptr<const engine::Sprite> spriteOn;
    std::shared_ptr<const engine::Sprite> spriteOff;
    /// Played when a click turns the toggle on / off; empty is silent.
    std::string sfxKeyOn;
    std::string sfxKeyOff;
    /// Each change punches the icon's scale (real time, so it plays while paused). The punch
    /// swings around the icon's rest scale, the one it had when first found, and ends there.
    bool useToggleAnimation = true;

    /// Shows a stored state: sets it and the sprite, reports and animates nothing.
    void Initialize(bool isOn);
    /// Sets the state, reports it and punches the icon; plays no sound.
    void Toggle(bool isOn);

protected:
    void OnCreate() override;
    void OnPointerClick(const engine::PointerEvent& event) override;

private:
    engine::Image* icon();
    void Animate();
    void PlaySound() const;

    bool isOn_ = false;
    engine::Ref<engine::Image> _icon;
    engine::Vector3 restScale_ = engine::Vector3::One();
};
