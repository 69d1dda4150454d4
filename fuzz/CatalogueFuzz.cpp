// The ball catalogue: any text either gives a catalogue that keeps the catalogue's rules or
// throws std::runtime_error with a one-line message; nothing else may escape.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "Scripts/BallSO.h"
#include "Scripts/GameConfig.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    std::shared_ptr<const BallSO> catalogue;
    try {
        catalogue = BallSO::Parse(text, "fuzz input");
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        Require(message.starts_with("ball catalogue fuzz input"), "the message names no source");
        Require(message.find('\n') == std::string_view::npos, "the message spans lines");
        return 0;
    }
    Require(catalogue != nullptr, "no catalogue and no error");
    const auto& entries = catalogue->BallEntries;
    Require(entries.size() == static_cast<std::size_t>(GameConfig::MaxBallLevel),
            "the catalogue does not hold one entry per level");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Require(entries[i].cost == static_cast<int>(i) + 1, "costs do not run 1, 2, 3 ...");
        Require(std::isfinite(entries[i].scale) && entries[i].scale > 0.0f,
                "a scale is not a number above 0");
    }
    return 0;
}
