#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/SceneObject.h"

namespace sdk::games {

/// The games service's leaderboard screen: an overlay over the whole game (its own canvas,
/// drawn above every other) listing the best scores, closed by a tap anywhere on it.
class LeaderboardScreen {
public:
    /// The most scores listed.
    static constexpr std::size_t kListed = 10;
    /// The overlay's canvas order, above the game's canvases.
    static constexpr int kSortingOrder = 30000;

    /// Opens the overlay in the current scene listing `scores` (highest first; the first
    /// kListed are shown) and returns its root. When one is already open, returns that one.
    static engine::SceneObject& Open(std::span<const std::int64_t> scores);
    /// The open overlay's root, or nullptr.
    static engine::SceneObject* Current();
};

}  // namespace sdk::games
