#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/RectTransform.h"

namespace scene {

/// A button of the sandbox: a click punches it, plays its sound and, when it has a panel,
/// shows or hides that panel with the animated show and hide.
class SandboxButton : public engine::Component {
public:
    std::string soundKey = "click";
    engine::Ref<engine::RectTransform> panel;

protected:
    void OnPointerClick(const engine::PointerEvent& event) override;
};

}  // namespace scene
