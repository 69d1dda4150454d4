// The key-value store's file: whatever it holds, opening it must either load it and leave it as
// it was, or set it aside byte for byte with one warning. A file that loads must come back the
// same through a save, so nothing a player stored changes by being read and written again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/core/Log.h"
#include "engine/storage/KeyValueStore.h"

namespace {

using fuzz::Require;

// Touched only to mark the store changed, so Save writes what it holds.
constexpr std::string_view kProbe = "fuzz.probe";

std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

std::string SaveAgain(engine::KeyValueStore& store) {
    store.SetInt(kProbe, 1);
    store.DeleteKey(kProbe);
    Require(store.Save(), "a store that loaded could not be saved");
    return fuzz::ReadBytes(store.Path());
}

void CheckOpen(std::string_view content) {
    fuzz::CheckSavedFile<engine::KeyValueStore>(
        "preferences.store", content, Warnings(), SaveAgain,
        [](engine::KeyValueStore& store) { return !store.HasKey(kProbe); });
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
