#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"

namespace sdk::games {

/// The games service's leaderboard screen: an overlay over the whole game (its own canvas,
/// drawn above every other) listing the best scores, closed by a tap anywhere on it, by the
/// back key (Escape), or by Return or Space on its CLOSE button, where the key focus sits.
class LeaderboardScreen {
public:
    /// The most scores listed.
    static constexpr std::size_t kListed = 10;
    /// The overlay's canvas order, above the game's canvases.
    static constexpr int kSortingOrder = 30000;

    /// What the overlay lists.
    struct Listing {
        /// Where the scores come from, under the title: "ONLINE", "BUILT-IN PLAYER" (the
        /// online board of --autoplay runs) or "ON THIS DEVICE".
        std::string source;
        /// One line each, best first; the first kListed are shown.
        std::vector<std::string> rows;
        /// Under the rows (the player's own standing); empty: none.
        std::string footer;
        /// A line under the footer (games that were not ranked); empty: none.
        std::string note;
    };
    /// The device's own scores as the overlay lists them.
    static Listing OnThisDevice(std::span<const std::int64_t> scores);
    /// Opens the overlay on `listing`; otherwise as Open with scores.
    static engine::SceneObject& Open(const Listing& listing, std::function<void()> onClosed = {});
    /// Lists `listing` on the open overlay instead; nothing when none is open.
    static void List(const Listing& listing);

    /// Opens the overlay in the current scene listing `scores` (highest first; the first
    /// kListed are shown) and returns its root. When one is already open, returns that one and
    /// leaves its list as it is. `onClosed` (may be empty) is called once the player has closed
    /// it, at the start of the next frame; a screen that goes with its scene calls nothing.
    static engine::SceneObject& Open(std::span<const std::int64_t> scores,
                                     std::function<void()> onClosed = {});
    /// Lists `scores` on the open overlay instead of what it showed; nothing when none is open.
    static void List(std::span<const std::int64_t> scores);
    /// The open overlay's root, or nullptr.
    static engine::SceneObject* Current();
};

}  // namespace sdk::games
