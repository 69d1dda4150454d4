#pragma once

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"

namespace engine {
class PointerEvent;
}

namespace VT::BUTTON {

/// A switch's look, authored with the scene: a handle and its two colours. It takes the
/// pointer (so nothing below reacts) but a click changes nothing. Requires an Image on its
/// object: one is added at creation when the object has none.
class VSwitch final : public engine::Component {
public:
    engine::Ref<engine::Image> handle;
    engine::Color onColor;
    engine::Color offColor;

protected:
    void OnCreate() override;
    void OnPointerClick(const engine::PointerEvent& event) override;
};

}  // namespace VT::BUTTON
