#pragma once

#include <memory>

#include "engine/render/Sprite.h"

namespace engine {

/// The game's pictures, drawn procedurally (no image files) the first time each is asked for
/// and shared after that. Shapes are white unless said otherwise, so a renderer's colour tints
/// them, with a one-pixel anti-aliased edge.
class SpriteLibrary {
public:
    /// A disc one world unit across.
    static std::shared_ptr<const Sprite> Disc();
    /// A ring one world unit across whose band is `thickness` world units wide (of 0.5 at
    /// most, a full disc); one sprite per thickness.
    static std::shared_ptr<const Sprite> Ring(float thickness = 0.08f);
    /// A rounded rectangle for panels and buttons, meant to be drawn 9-sliced: its Border()
    /// holds the rounded corners, everything between them stretches cleanly.
    static std::shared_ptr<const Sprite> RoundedRect();
    /// An opaque white square one world unit across.
    static std::shared_ptr<const Sprite> WhiteSquare();
    /// A pointing hand (palm, raised index finger, thumb) in white with a dark outline, one
    /// world unit tall; its pivot is the fingertip.
    static std::shared_ptr<const Sprite> Hand();
    /// The game's emblem: two overlapping coloured discs over a soft shadow (the title text
    /// is the UI's to add).
    static std::shared_ptr<const Sprite> Logo();
};

}  // namespace engine
