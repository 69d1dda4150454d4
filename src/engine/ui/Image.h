#pragma once

#include <memory>
#include <utility>

#include "engine/core/Color.h"
#include "engine/core/Component.h"

namespace engine {

class Sprite;

/// How an image fills its rect.
enum class ImageType {
    /// The whole sprite stretched over the rect.
    Simple,
    /// Nine-slice by the sprite's border: the corners keep their pixel size (times the
    /// element's scale; shrunk evenly when the rect is too small for them), the edges stretch
    /// along one axis and the middle along both (rounded panels and buttons of any size).
    Sliced,
};

/// A picture (or a plain rectangle) filling its object's RectTransform, tinted by `color`
/// and faded by the canvas groups above it. Needs a RectTransform on its object.
class Image final : public Component {
public:
    using PartClass = Image;
    static constexpr EnginePart kPart = EnginePart::Image;
    Image() : Component(kPart) {}
    /// Null draws a plain rectangle in `color`.
    std::shared_ptr<const Sprite> sprite;
    Color color = Color::White();
    /// Takes the pointer (even when fully transparent).
    bool raycastTarget = true;
    ImageType type = ImageType::Simple;
    /// Simple with a sprite only: fit the sprite's proportions inside the rect, centred.
    bool preserveAspect = false;

    /// Setters for tweens and callbacks; the next frame draws the new value.
    void SetColor(Color value) { color = value; }
    void SetSprite(std::shared_ptr<const Sprite> value) { sprite = std::move(value); }
};

}  // namespace engine
