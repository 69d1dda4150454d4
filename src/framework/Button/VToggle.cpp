#include "framework/Button/VToggle.h"

#include "engine/core/SceneObject.h"
#include "engine/tween/TransformTweens.h"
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
    // Not killing a running punch: a new one starts from wherever the scale is now.
    engine::DOPunchScale(icon()->GetTransform(), {0.2f, 0.2f, 0.2f}, PUNCH_DURATION, 10, 1.0f)
        .SetUpdate(true);
}

void VToggle::PlaySound() const {
    const std::string& key = isOn_ ? sfxKeyOn : sfxKeyOff;
    if (!key.empty()) VT::MANAGER::VSoundManager::Instance().PlaySfxOnDict(key);
}
