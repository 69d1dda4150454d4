#pragma once

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"
#include "framework/Event/VAction.h"
#include "framework/Event/VEventTrigger.h"

/// A two-image selector: clicking `imgOn` turns it on, clicking `imgOff` turns it off, and
/// the selected image wears `colorOn`, the other `colorOff`. Each image needs a VEventTrigger
/// on its object; the click entries are added to them once, at creation. The images keep
/// their authored colours until the first Initialize() or Toggle(). No sound, no animation.
class VOnOffButton final : public engine::Component {
public:
    bool IsOn() const { return isOn_; }
    /// Called with the state after every Toggle(), a click on either image included (also
    /// when the clicked side was already selected).
    VAction<bool> onSwitch;
    engine::Ref<engine::Image> imgOn;
    engine::Ref<engine::Image> imgOff;
    engine::Color colorOn;
    engine::Color colorOff;

    /// Shows a stored state: sets it and the colours, reports nothing.
    void Initialize(bool value);
    /// Sets the state and the colours, then reports the state.
    void Toggle(bool isOn);

protected:
    void OnCreate() override;

private:
    void UpdateColors();

    bool isOn_ = false;
    engine::Ref<VT::EVENT::VEventTrigger> _btnOn;
    engine::Ref<VT::EVENT::VEventTrigger> _btnOff;
};
