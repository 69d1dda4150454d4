#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Scripts/BallEntry.h"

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

    /// Reads and checks a catalogue file. Throws std::runtime_error with one message naming
    /// the file, the line and the rule broken, when it cannot be read or breaks the
    /// catalogue's rules (exactly MaxBallLevel entries, cost i + 1 at position i, scale > 0,
    /// a colour written #RRGGBB).
    static std::shared_ptr<const BallSO> Load(const std::filesystem::path& path);
    /// The same for text already in memory; `source` names it in messages.
    static std::shared_ptr<const BallSO> Parse(std::string_view text, const std::string& source);
    /// Where the game's own catalogue lives: "balls.catalogue" in the assets directory (the
    /// build tree's assets/, or DROP_ELEVEN_ASSETS when set).
    static std::filesystem::path DefaultPath();
};
