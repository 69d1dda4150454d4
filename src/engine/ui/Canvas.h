#pragma once

#include "engine/core/Component.h"

namespace engine {

/// The root of a UI tree: its rect is the whole 1080x1920 screen (its own transform is not
/// used), and the UI system draws its subtree over the world. Canvases draw in ascending
/// sortingOrder (ties in the order they were created), so a higher order is on top and
/// takes the pointer first. A canvas inside another canvas's subtree is drawn by itself,
/// not by the outer one.
class Canvas final : public Component {
public:
    using PartClass = Canvas;
    static constexpr EnginePart kPart = EnginePart::Canvas;
    Canvas() : Component(kPart) {}
    int sortingOrder = 0;

protected:
    void OnCreate() override;
};

}  // namespace engine
