// The leaderboard file: whatever it holds, opening it must either load it and leave it as it
// was, or set it aside byte for byte with one warning. A file that loads must come back the same
// through a save.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/core/Log.h"
#include "sdk/games/LeaderboardFile.h"

namespace {

using fuzz::Require;

std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

std::string SaveAgain(sdk::games::LeaderboardFile& scores) {
    Require(scores.Save(), "scores that loaded could not be saved");
    return fuzz::ReadBytes(scores.Path());
}

void CheckOpen(std::string_view content) {
    fuzz::CheckSavedFile<sdk::games::LeaderboardFile>(
        "leaderboard.scores", content, Warnings(), SaveAgain,
        [](sdk::games::LeaderboardFile&) { return true; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::SetSink([](engine::LogLevel level, std::string_view line) {
        if (level >= engine::LogLevel::Warning) Warnings().emplace_back(line);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::AsText(data, size);
    CheckOpen(input);
    CheckOpen(fuzz::Resealed(input));
    return 0;
}
