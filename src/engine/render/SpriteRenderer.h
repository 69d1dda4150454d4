#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/render/Sprite.h"

namespace engine {

/// Draws a sprite at its object's world position, z-rotation and scale, through the main
/// camera, while it is enabled on an active object. Its size is the sprite's world size times
/// the object's world scale; the sprite's pivot sits on the object's position.
class SpriteRenderer : public Component {
public:
    SpriteRenderer();

    /// What to draw; nothing is drawn without one.
    std::shared_ptr<const Sprite> sprite;
    /// Multiplies the sprite's colours and alpha.
    Color color = Color::White();
    /// Higher draws later (on top); equal orders draw in creation order.
    int sortingOrder = 0;
    /// Mirror the sprite about its pivot (as a negative scale would).
    bool flipX = false;
    bool flipY = false;

    /// Rank among sprite renderers by creation: the tie-break of sortingOrder.
    std::uint64_t CreationIndex() const { return creationIndex_; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    std::uint64_t creationIndex_;
};

}  // namespace engine
