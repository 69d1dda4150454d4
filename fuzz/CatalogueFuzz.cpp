// The ball catalogue: any text either gives a catalogue that keeps the catalogue's rules (every
// ball fits the container and suits the physics) or throws std::runtime_error with one short,
// printable line; nothing else may escape. Read from a file, it gives the very same outcome.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "Scripts/BallSO.h"
#include "Scripts/GameConfig.h"

using fuzz::Require;

namespace {

// The entries a read gave, written out, or its message after "error: ".
template <class Read>
std::string Outcome(Read read) {
    std::shared_ptr<const BallSO> catalogue;
    try {
        catalogue = read();
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
    Require(catalogue != nullptr, "no catalogue and no error");
    std::string written;
    for (const BallEntry& entry : catalogue->BallEntries)
        written += std::to_string(entry.cost) + " " + std::to_string(entry.scale) + " " +
                   std::to_string(entry.color.r) + " " + std::to_string(entry.color.a) + "\n";
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    std::shared_ptr<const BallSO> catalogue;
    try {
        catalogue = BallSO::Parse(text, "fuzz input");
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        Require(message.starts_with("ball catalogue fuzz input"), "the message names no source");
        fuzz::RequireShownSafely(message, 400);
    }
    if (catalogue != nullptr) {
        const auto& entries = catalogue->BallEntries;
        Require(entries.size() == static_cast<std::size_t>(GameConfig::MaxBallLevel),
                "the catalogue does not hold one entry per level");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Require(entries[i].cost == static_cast<int>(i) + 1, "costs do not run 1, 2, 3 ...");
            Require(entries[i].scale >= BallSO::kLeastScale &&
                        entries[i].scale <= 2.0f * GameConfig::DragLimitPos,
                    "a ball does not fit the container or is too small for the physics");
        }
    }

    // Through the file reader: the same bytes from a file give the same outcome.
    if (size > BallSO::kMostBytes) return 0;
    fuzz::ScratchDir::Clear();
    const fuzz::fs::path file = fuzz::ScratchDir::Path() / "balls.catalogue";
    fuzz::WriteBytes(file, text);
    Require(Outcome([&] { return BallSO::Load(file); }) ==
                Outcome([&] { return BallSO::Parse(text, file.string()); }),
            "the file read differently from the same text in memory");
    return 0;
}
