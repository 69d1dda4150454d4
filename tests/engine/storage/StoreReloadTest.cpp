// A store opened read-only beside another copy of the game (a page's second tab) reads the file
// again and saves there once that copy is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/LogCapture.h"
#include "engine/storage/KeyValueStore.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;

struct ReloadCase {
    const char* name;
    // What the other copy leaves in the file before this one reloads.
    std::function<void(const fs::path& file)> leave;
    int best;         // BestScore read after the reload
    bool movedAside;  // the file was damaged, so it is set aside as a saving store does
};

void SaveBest(const fs::path& file, int best) {
    KeyValueStore other(file);
    other.SetInt("BestScore", best);
    other.SetInt("GuideShowed", 1);
    ASSERT_TRUE(other.Save());
}

const ReloadCase kCases[] = {
    {"SavedAgain", [](const fs::path& file) { SaveBest(file, 900); }, 900, false},
    {"Untouched", [](const fs::path&) {}, 500, false},
    {"Removed", [](const fs::path& file) { fs::remove(file); }, 0, false},
    {"Damaged", [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "garbage\n"; },
     0, true},
};

class StoreReload : public testing::TestWithParam<ReloadCase> {};

TEST_P(StoreReload, ReadsWhatTheOtherCopyLeftAndSavesFromThenOn) {
    testing_support::TempDir dir;
    const fs::path file = dir.Path() / "preferences.store";
    SaveBest(file, 500);
    KeyValueStore store(file, KeyValueStore::Access::ReadOnly);
    ASSERT_EQ(store.GetInt("BestScore"), 500);
    // Played here while the other copy saved: kept in memory only, and dropped by the reload.
    store.SetInt("BestScore", 650);
    store.SetInt("MuteBgm", 1);
    EXPECT_FALSE(store.Save());
    GetParam().leave(file);

    const auto changes = store.ChangeCount();
    LogCapture log;
    store.Reload();
    EXPECT_GT(store.ChangeCount(), changes);
    EXPECT_EQ(store.GetInt("BestScore"), GetParam().best);
    EXPECT_FALSE(store.HasKey("MuteBgm"));
    EXPECT_EQ(log.Count(LogLevel::Warning), GetParam().movedAside ? 1u : 0u);

    store.SetInt("BestScore", 1000);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(KeyValueStore(file).GetInt("BestScore"), 1000);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, GetParam().movedAside ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(KeyValueStore, StoreReload, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReloadCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

TEST(KeyValueStore, ReloadedReadOnlyStillWritesNothing) {
    testing_support::TempDir dir;
    const fs::path file = dir.Path() / "preferences.store";
    SaveBest(file, 500);
    const std::string before = ReadBytes(file);
    KeyValueStore store(file, KeyValueStore::Access::ReadOnly);
    SaveBest(file, 700);
    const std::string saved = ReadBytes(file);
    store.Reload(KeyValueStore::Access::ReadOnly);
    EXPECT_EQ(store.GetInt("BestScore"), 700);
    store.SetInt("BestScore", 800);
    store.SaveInBackground();
    EXPECT_FALSE(store.Save());
    EXPECT_NE(saved, before);
    EXPECT_EQ(ReadBytes(file), saved);
}

}  // namespace
}  // namespace engine
