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
    fuzz::ScratchDir::Clear();
    const fuzz::fs::path file = fuzz::ScratchDir::Path() / "preferences.store";
    fuzz::WriteBytes(file, content);
    Warnings().clear();

    engine::KeyValueStore store(file);
    const std::vector<fuzz::fs::path> files = fuzz::ScratchDir::Files();
    if (!Warnings().empty()) {
        Require(Warnings().size() == 1, "a damaged file gave more than one warning");
        Require(Warnings()[0].find('\n') == std::string::npos, "the warning spans lines");
        Require(files.size() == 1 && files[0] != file, "a damaged file was not moved aside");
        Require(fuzz::ReadBytes(files[0]) == content, "the file moved aside is not the original");
        return;
    }
    Require(files.size() == 1 && files[0] == file, "loading changed the directory");
    Require(fuzz::ReadBytes(file) == content, "loading changed the file");
    if (store.HasKey(kProbe)) return;

    const std::string saved = SaveAgain(store);
    engine::KeyValueStore reopened(file);
    Require(Warnings().empty(), "a file the store wrote did not load");
    Require(SaveAgain(reopened) == saved, "a save did not read back as itself");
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
