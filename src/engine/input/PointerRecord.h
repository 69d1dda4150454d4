#pragma once

#include "engine/core/Vector2.h"

namespace engine {

/// One event of the primary pointer as a frame took it in: what a recording keeps.
struct PointerRecord {
    /// Cancel: the press ended without a release (a second finger came down during it).
    enum class Kind { Down, Move, Up, Cancel };
    Kind kind = Kind::Move;
    Vector2 position;  // screen pixels, origin bottom-left
};

}  // namespace engine
