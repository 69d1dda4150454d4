/*
 * Keeps one on/off state and paints two images to match it. Creation hooks a click entry onto each
 * image's trigger; a click then goes through Toggle, which shares its colouring step with
 * Initialize.
 */
#include "framework/Button/VOnOffButton.h"

#include "engine/core/SceneObject.h"

namespace {
// Null when the reference is empty or the image's object has no trigger; OnCreate then adds no
// click entry for that side.
VT::EVENT::VEventTrigger* TriggerOf(const engine::Ref<engine::Image>& image) {
    engine::Image* target = image.Get();
    return target ? target->GetSceneObject().GetComponent<VT::EVENT::VEventTrigger>() : nullptr;
}
}  // namespace

void VOnOffButton::OnCreate() {
    _btnOn = TriggerOf(imgOn);
    _btnOff = TriggerOf(imgOff);
    // Owned by this component: the images may outlive it.
    if (VT::EVENT::VEventTrigger* on = _btnOn.Get())
        on->AddEvent(engine::EventTriggerType::PointerClick, *this, [this] { Toggle(true); });
    if (VT::EVENT::VEventTrigger* off = _btnOff.Get())
        off->AddEvent(engine::EventTriggerType::PointerClick, *this, [this] { Toggle(false); });
}

void VOnOffButton::Initialize(bool value) {
    isOn_ = value;
    UpdateColors();
}

void VOnOffButton::Toggle(bool isOn) {
    isOn_ = isOn;
    UpdateColors();
    // Reported last, so the callback already sees the new state and colours.
    if (onSwitch) onSwitch(isOn_);
}

void VOnOffButton::UpdateColors() {
    // The selected side always wears colorOn.
    if (engine::Image* on = imgOn.Get()) on->SetColor(isOn_ ? colorOn : colorOff);
    if (engine::Image* off = imgOff.Get()) off->SetColor(isOn_ ? colorOff : colorOn);
}
