// The key-value store's file: whatever it holds, opening it must either load it and leave it as
// it was, or set it aside byte for byte with one warning. A file that loads must come back the
// same through a save, so nothing a player stored changes by being read and written again.
// Opened by a second copy of the game (read-only), nothing in the folder may change at all.
// The same input read as the lock file another copy left names a process or nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/core/Log.h"
#include "engine/storage/DataLock.h"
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

void CheckReadOnlyOpen(std::string_view content) {
    fuzz::ScratchDir::Clear();
    const auto file = fuzz::ScratchDir::Path() / "preferences.store";
    fuzz::WriteBytes(file, content);
    Warnings().clear();
    {
        engine::KeyValueStore store(file, engine::KeyValueStore::Access::ReadOnly);
        store.SetInt(kProbe, 1);
        store.SaveInBackground();
        Require(!store.Save(), "a read-only store saved");
    }
    Require(Warnings().size() <= 1, "a read-only open gave more than one warning");
    Require(fuzz::ScratchDir::Files().size() == 1, "a read-only open changed the directory");
    Require(fuzz::ReadBytes(file) == content, "a read-only open changed the file");
}

void CheckLockHolder(std::string_view content) {
    const std::string named = engine::DataLock::DescribeHolder(content);
    if (named.empty()) return;
    fuzz::RequireShownSafely(named, 32);
    Require(named.starts_with("process ") &&
                named.find_first_not_of("0123456789", 8) == std::string::npos && named.size() > 8,
            "the lock's holder is named by something else than a process id");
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
    CheckReadOnlyOpen(fuzz::Resealed(input));
    CheckLockHolder(input);
    return 0;
}
