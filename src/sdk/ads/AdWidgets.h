#pragma once

#include <string>

#include "engine/core/Color.h"
#include "engine/core/Vector2.h"

namespace engine {
class Image;
class RectTransform;
class SceneObject;
class Text;
}  // namespace engine

namespace sdk::ads {

/// The few UI pieces the test creatives are made of. The ads sit below the game's layer, so
/// they build their own instead of borrowing the scenes' kit.
class AdWidgets {
public:
    AdWidgets() = delete;

    /// A new element whose `pivot` (fractions of its size) sits `position` pixels from the
    /// point `anchor` (fractions of the parent, y from the bottom).
    static engine::RectTransform& Rect(engine::SceneObject& parent, const char* name,
                                       engine::Vector2 anchor, engine::Vector2 pivot,
                                       engine::Vector2 position, engine::Vector2 size);
    /// A new element covering its parent exactly.
    static engine::RectTransform& Fill(engine::SceneObject& parent, const char* name);
    /// A rounded, 9-sliced panel image on `object`.
    static engine::Image& Panel(engine::SceneObject& object, engine::Color color);
    /// A text on a new element centred `position` pixels off the parent's centre.
    static engine::Text& Label(engine::SceneObject& parent, const char* name, std::string text,
                               int fontSize, engine::Color color, engine::Vector2 position,
                               engine::Vector2 size);
};

}  // namespace sdk::ads
