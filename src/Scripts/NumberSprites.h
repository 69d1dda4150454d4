#pragma once

#include <memory>

#include "engine/render/Sprite.h"

/// The numbers drawn on balls: white digits with a dark outline, rendered once each with the
/// UI's TrueType font and shared after that. The UI's text draws only on a canvas, so a ball
/// shows its number as a sprite on a child object instead.
class NumberSprites {
public:
    NumberSprites() = delete;

    /// Height of the digits, in world units at scale 1 (a ball is 1 unit across at scale 1).
    static constexpr float kWorldHeight = 0.4f;

    /// The sprite of `number` in decimal digits; made on first use, then cached.
    static std::shared_ptr<const engine::Sprite> Get(int number);
    /// Renders 1 to 11 now, so play never renders one.
    static void Prepare();
};
