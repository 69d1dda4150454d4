#pragma once

#include <string>

#include "engine/core/Color.h"
#include "engine/core/Vector2.h"

namespace engine {
class Image;
class RectTransform;
class Scene;
class SceneObject;
class Text;
}  // namespace engine

namespace VT::BUTTON {
class VButton;
}

namespace scene {

/// Small builders the authored scenes share for their UI.
class UiKit {
public:
    UiKit() = delete;

    /// A new element anchored at one point of its parent (fractions, y from the bottom),
    /// `position` from that point, `size` in canvas pixels.
    static engine::RectTransform& Rect(engine::Scene& scene, engine::SceneObject& parent,
                                       const char* name, engine::Vector2 anchor,
                                       engine::Vector2 position, engine::Vector2 size);
    /// Makes the element cover its parent exactly.
    static void Stretch(engine::RectTransform& rect);
    /// A text covering its parent.
    static engine::Text& Label(engine::Scene& scene, engine::SceneObject& parent, const char* name,
                               std::string text, int fontSize, engine::Color color);
    /// A rounded, 9-sliced panel image on `object`.
    static engine::Image& Panel(engine::SceneObject& object, engine::Color color);
    /// A rounded press button with a bold label: it sinks while held and plays "click".
    static VT::BUTTON::VButton& Button(engine::Scene& scene, engine::SceneObject& parent,
                                       const char* name, engine::Vector2 anchor,
                                       engine::Vector2 position, engine::Vector2 size,
                                       std::string label, int fontSize, engine::Color color,
                                       engine::Color ink);
};

}  // namespace scene
