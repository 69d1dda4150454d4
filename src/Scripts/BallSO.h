#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Scripts/BallEntry.h"
#include "Scripts/GameConfig.h"

/// The ball catalogue, a data asset: the entry of cost i + 1 sits at position i. Balls keep a
/// pointer to their entry, so the list must not change once balls are set up; hold the
/// catalogue through the shared pointer Load gives.
///
/// File format (text, one entry per line, in order): `cost scale #RRGGBB`, for example
/// `3 1.9 #E69F00`. Blank lines and everything after a `#` that starts a word are ignored.
class BallSO {
public:
    /// The catalogue's entries, by position.
    std::vector<BallEntry> BallEntries;

    /// The most a catalogue file may hold: eleven lines take a few hundred bytes.
    static constexpr std::uint64_t kMostBytes = 64 * 1024;
    /// The scale is the ball's diameter in world units. Below this a ball is smaller than the
    /// physics handles well (Box2D's lower bound for moving bodies).
    static constexpr float kLeastScale = 0.1f;
    /// Above this a ball is wider than the container inside (2 x GameConfig::DragLimitPos).
    static constexpr float MostScale() { return 2.0f * GameConfig::DragLimitPos; }

    /// Reads and checks a catalogue file. Throws std::runtime_error with one message naming
    /// the file, the line and the rule broken, when it cannot be read (anything but a regular
    /// file of at most kMostBytes is refused unread) or breaks the catalogue's rules (exactly
    /// MaxBallLevel entries, cost i + 1 at position i, scale from kLeastScale to MostScale(),
    /// a colour written #RRGGBB).
    static std::shared_ptr<const BallSO> Load(const std::filesystem::path& path);
    /// The same for text already in memory; `source` names it in messages.
    static std::shared_ptr<const BallSO> Parse(std::string_view text, const std::string& source);
    /// Where the game's own catalogue lives: "balls.catalogue" in the assets directory (the
    /// build tree's assets/, or DROP_ELEVEN_ASSETS when set).
    static std::filesystem::path DefaultPath();
};
