// The leaderboard file: whatever it holds, opening it must either load it and leave it as it
// was, or set it aside byte for byte with one warning. A file that loads must come back the same
// through a save. In a folder whose lock another copy of the game holds, nothing may change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/core/Log.h"
#include "engine/storage/DataLock.h"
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

void CheckOpenBesideAnotherCopy(std::string_view content) {
    fuzz::ScratchDir::Clear();
    const auto file = fuzz::ScratchDir::Path() / "leaderboard.scores";
    fuzz::WriteBytes(file, content);
    const engine::DataLock other(fuzz::ScratchDir::Path());
    const engine::DataLock ours(fuzz::ScratchDir::Path());
    Require(ours.GetState() == engine::DataLock::State::HeldByAnother, "the lock did not hold");
    const auto before = fuzz::ScratchDir::Files();
    {
        sdk::games::LeaderboardFile scores(file);
        scores.Add("board", 1);
        Require(!scores.Save(), "scores were saved beside another copy");
    }
    Require(fuzz::ScratchDir::Files() == before, "opening beside another copy changed the folder");
    Require(fuzz::ReadBytes(file) == content, "opening beside another copy changed the file");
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
    CheckOpenBesideAnotherCopy(fuzz::Resealed(input));
    return 0;
}
