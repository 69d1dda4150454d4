#pragma once

#include "engine/core/Component.h"

namespace engine {

/// Settings for a whole subtree of the UI. Nested groups combine: alphas multiply, and any
/// group that does not block or is not interactable switches that off for everything below.
/// A disabled group has no effect.
class CanvasGroup final : public Component {
public:
    using PartClass = CanvasGroup;
    static constexpr EnginePart kPart = EnginePart::CanvasGroup;
    CanvasGroup() : Component(kPart) {}
    /// Multiplies the colour alpha of every image and text below (0..1).
    float alpha = 1.0f;
    /// False: nothing in the subtree takes the pointer, which goes to what lies below.
    bool blocksRaycasts = true;
    /// False: the subtree still takes the pointer (blocking what lies below) but no pointer
    /// hook or event trigger inside it is called.
    bool interactable = true;

    /// Sets alpha (a tween target).
    void SetAlpha(float value) { alpha = value; }
};

}  // namespace engine
