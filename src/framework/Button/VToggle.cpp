#include "framework/Button/VToggle.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/PointerEvent.h"
#include "framework/Manager/VSoundManager.h"

void VToggle::OnCreate() {
    icon();
}

engine::Image* VToggle::icon() {
    if (engine::Image* found = _icon.Get()) return found;
    engine::SceneObject& object = GetSceneObject();
    engine::Image* image = object.GetComponent<engine::Image>();
    if (image == nullptr) image = &object.AddComponent<engine::Image>();
    _icon = image;
    restScale_ = image->GetTransform().LocalScale();
    return image;
}

void VToggle::Initialize(bool isOn) {
    isOn_ = isOn;
    icon()->SetSprite(isOn_ ? spriteOn : spriteOff);
}

void VToggle::Toggle(bool isOn) {
    Initialize(isOn);
    if (onSwitch) onSwitch(isOn_);
    Animate();
}

void VToggle::OnPointerClick(const engine::PointerEvent& /*event*/) {
    Initialize(!isOn_);
    if (onSwitch) onSwitch(isOn_);
    Animate();
    PlaySound();
}

void VToggle::Animate() {
    if (!useToggleAnimation) return;
    engine::Image* image = icon();
    // Around the rest scale, not the scale of the moment: a press sinking the icon, or a punch
    // still swinging, would otherwise become the size it springs back to, for good. A running
    // punch is not stopped; every punch swings around the same rest and ends there.
    const engine::Vector3 rest = restScale_;
    engine::Engine::Current()
        .Tweens()
        .Punch(
            image->GetSceneObject(), [rest] { return rest; },
            [](engine::SceneObject& object, engine::Vector3 scale) {
                object.GetTransform().SetLocalScale(scale);
            },
            {0.2f, 0.2f, 0.2f}, PUNCH_DURATION, 10, 1.0f)
        .SetUpdate(true);
}

void VToggle::PlaySound() const {
    const std::string& key = isOn_ ? sfxKeyOn : sfxKeyOff;
    if (!key.empty()) VT::MANAGER::VSoundManager::Instance().PlaySfxOnDict(key);
}
