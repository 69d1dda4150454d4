#pragma once

#include <cstdint>

namespace engine {

/// How a looping tween begins its next loop.
enum class LoopType : std::uint8_t {
    /// From the start again.
    Restart,
    /// Backwards, then forwards, and so on.
    Yoyo,
    /// From where the last loop ended, adding the same change again.
    Incremental,
};

}  // namespace engine
