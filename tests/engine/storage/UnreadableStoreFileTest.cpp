// A store file that cannot be read now, or that is not a regular file, is not damaged: the
// player's data may be whole in it. It must stay exactly where and as it is, through the open,
// every kind of save and the exit, with one warning; the game plays with the defaults.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/LogCapture.h"
#include "engine/storage/KeyValueStore.h"
#include "support/ChildProcess.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::KeyValueStore;
using engine::LogCapture;
using engine::LogLevel;
using testing_support::ReadBytes;

/// What sits in `dir`, name, kind and bytes, without opening a FIFO or following a link.
std::string Inventory(const fs::path& dir) {
    std::string out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        out += entry.path().filename().string();
        const auto type = entry.symlink_status().type();
        const auto mode = fs::status(entry.path()).permissions();
        out += " mode " + std::to_string(static_cast<int>(mode));
        if (type == fs::file_type::regular) {
            // Taken away by a test: read as root would, through a copy of the permissions.
            fs::permissions(entry.path(), fs::perms::owner_read, fs::perm_options::add);
            out += " file: " + ReadBytes(entry.path());
            fs::permissions(entry.path(), mode);
        } else if (type == fs::file_type::directory) {
            out += " folder: [" + Inventory(entry.path()) + "]";
        } else {
            out += " kind " + std::to_string(static_cast<int>(type));
        }
        out += "\n";
    }
    return out;
}

std::string Describe(const LogCapture& log) {
    std::string out;
    for (const auto& line : log.Lines())
        out += "\n  " + line.text;
    return out;
}

struct UnreadableCase {
    const char* name;
    // Puts what cannot be read at `file`; `good` is a whole store file with a best score.
    std::function<void(const fs::path& file, const std::string& good)> place;
    bool needsNonRoot = false;
    // The open meets EMFILE: no descriptor is left to the process.
    bool noDescriptorLeft = false;
};

void PrintTo(const UnreadableCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

void WriteGood(const fs::path& file, const std::string& good) {
    std::ofstream(file, std::ios::binary) << good;
}

const UnreadableCase kUnreadableCases[] = {
    {"NoReadPermission",
     [](const fs::path& file, const std::string& good) {
         WriteGood(file, good);
         fs::permissions(file, fs::perms::none);
     },
     true},
    {"NoDescriptorLeft", WriteGood, false, true},
    {"DirectoryInItsPlace",
     [](const fs::path& file, const std::string& good) {
         fs::create_directory(file);
         WriteGood(file / "inside", good);
     }},
    // A FIFO must neither hold up the start nor be replaced by a file.
    {"FifoInItsPlace",
     [](const fs::path& file, const std::string&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
};

class UnreadableStoreFile : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableStoreFile, IsLeftAsItIsThroughEverySaveWithOneWarning) {
    if (GetParam().needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions; NoDescriptorLeft makes the "
                        "same read fail for root";
#ifdef __EMSCRIPTEN__
    if (std::string_view(GetParam().name) == "FifoInItsPlace")
        GTEST_SKIP() << "mkfifo makes a regular file under node";
#endif
    testing_support::TempDir dir;
    const fs::path file = dir.Path() / "preferences.store";
    std::string good;
    {
        testing_support::TempDir scratch;
        KeyValueStore store(scratch.Path() / "preferences.store");
        store.SetInt("BestScore", 4321);
        ASSERT_TRUE(store.Save());
        good = ReadBytes(store.Path());
    }
    GetParam().place(file, good);
    const std::string before = Inventory(dir.Path());

    const std::string report = testing_support::InChild([&]() -> std::string {
        std::string problems;
        LogCapture log;
        std::optional<testing_support::DescriptorsUsedUp> usedUp;
        if (GetParam().noDescriptorLeft) {
            usedUp.emplace();
            if (!usedUp->Exhausted()) return "could not use up the descriptors";
        }
        KeyValueStore store(file);
        usedUp.reset();
        if (store.HasKey("BestScore")) problems += "\nthe store did not start from defaults";
        if (log.Count(LogLevel::Warning) != 1 || log.Lines().size() != 1)
            problems += "\nnot one warning at the open:" + Describe(log);
        else if (!log.Contains(LogLevel::Warning, "\"" + file.string() + "\""))
            problems += "\nthe warning does not name the file:" + Describe(log);

        // A new best, saved as play saves it, then as the exit does.
        store.SetInt("BestScore", 50);
        store.SaveInBackground();
        store.WaitForSaves();
        store.SetInt("GuideShowed", 1);
        if (store.Save()) problems += "\nSave reported writing the file";
        if (log.Lines().size() != 1) problems += "\nthe saves warned again:" + Describe(log);
        if (store.GetInt("BestScore") != 50) problems += "\nthe value played was lost";
        return problems;
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(Inventory(dir.Path()), before) << "what was there must stay exactly as it was";
}

INSTANTIATE_TEST_SUITE_P(KeyValueStore, UnreadableStoreFile, testing::ValuesIn(kUnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

TEST(KeyValueStore, ReadOnlyAccessNeverWritesMovesOrRemovesAnything) {
    testing_support::TempDir dir;
    const fs::path file = dir.Path() / "preferences.store";
    std::string good;
    {
        KeyValueStore store(file);
        store.SetInt("BestScore", 700);
        ASSERT_TRUE(store.Save());
        good = ReadBytes(file);
    }
    for (const std::string& content : {good, std::string("damaged\n")}) {
        SCOPED_TRACE(content);
        std::ofstream(file, std::ios::binary) << content;
        const std::string before = Inventory(dir.Path());
        LogCapture log;
        KeyValueStore store(file, KeyValueStore::Access::ReadOnly);
        EXPECT_EQ(store.GetInt("BestScore"), content == good ? 700 : 0);
        store.SetInt("BestScore", 9);
        store.SaveInBackground();
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(store.GetInt("BestScore"), 9);
        EXPECT_EQ(Inventory(dir.Path()), before);
        EXPECT_LE(log.Count(LogLevel::Warning), 1u) << Describe(log);
    }
}

}  // namespace
