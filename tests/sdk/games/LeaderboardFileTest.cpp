/*
 * Exercises the leaderboard store against real files in a temporary directory, because what counts
 * is what lands on disk and what a fresh object reads back. The usual path is to add scores, save,
 * and open a second LeaderboardFile on the same path. Content that is bad must be renamed aside,
 * while a file that merely cannot be read must stay where it is. Warnings are counted through
 * LogCapture, so a capture has to exist before the first object that may warn is constructed.
 */
#include "sdk/games/LeaderboardFile.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/storage/DataLock.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/SafeFile.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

using engine::LogCapture;
using engine::LogLevel;
using sdk::games::LeaderboardFile;
using testing::ElementsAre;
using testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

constexpr const char* kBoard = "DropElevenScore001";

// Replaces whatever the path held, and binary mode keeps the bytes exactly as given for later
// comparison. The unnamed stream is flushed and closed at the end of the statement, so the next
// line can already read the file. The signature also fits UnreadableCase::place, where this
// function is passed directly.
void WriteAll(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
// Gives bare names in whatever order the directory yields them, so callers match without order or
// filter by prefix.
std::vector<fs::path> Entries(const fs::path& directory) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        found.push_back(entry.path().filename());
    return found;
}

// GoogleTest builds a new fixture object for each test, so tests do not share a directory. File()
// only names a path in it; nothing exists there until a test saves or writes.
class ScoresFile : public testing::Test {
protected:
    fs::path File() const { return dir.Path() / "leaderboard.scores"; }
    testing_support::TempDir dir;
};

TEST_F(ScoresFile, ScoresOfEveryBoardSurviveASaveAndAReopen) {
    {
        LeaderboardFile file(File());
        ASSERT_TRUE(file.Add(kBoard, 120));
        ASSERT_TRUE(file.Add(kBoard, -5));
        ASSERT_TRUE(file.Add(kBoard, 9'000'000'000));  // wider than 32 bits
        ASSERT_TRUE(file.Add("other_board", 7));
        ASSERT_TRUE(file.Save());
    }
    // The object that wrote the scores is destroyed by now, so these values have to come back
    // through the file.
    LeaderboardFile reopened(File());
    EXPECT_THAT(reopened.Top(kBoard, 10), ElementsAre(9'000'000'000, 120, -5));
    EXPECT_THAT(reopened.Top("other_board", 10), ElementsAre(7));
    // A board without scores is an empty list, not an error.
    EXPECT_THAT(reopened.Top("never_used", 10), IsEmpty());
}

// `what` becomes part of the test's name, so it must be unique in the suite and hold only letters,
// digits and underscores.
struct TopCase {
    const char* what;
    std::vector<std::int64_t> added;
    std::size_t count;
    std::vector<std::int64_t> expected;
};
// GoogleTest finds this by argument-dependent lookup. Without it, a parameter would be printed as
// the raw bytes of the struct, pointers included.
void PrintTo(const TopCase& tested, std::ostream* out) {
    *out << tested.what;
}
class ScoresTop : public ScoresFile, public testing::WithParamInterface<TopCase> {};

TEST_P(ScoresTop, TheBestComeFirst) {
    LeaderboardFile file(File());
    for (std::int64_t score : GetParam().added)
        file.Add(kBoard, score);
    EXPECT_EQ(file.Top(kBoard, GetParam().count), GetParam().expected);
}

// CutToCount shows the order of the steps: 5, 30, 10, -2 is sorted to 30, 10, 5, -2 and only then
// cut to two, giving 30, 10. Cutting first would give 30, 5.
INSTANTIATE_TEST_SUITE_P(
    Ordering, ScoresTop,
    testing::Values(TopCase{"Unordered", {5, 30, 10, -2}, 10, {30, 10, 5, -2}},
                    TopCase{"CutToCount", {5, 30, 10, -2}, 2, {30, 10}},
                    TopCase{"EqualScoresBothKept", {30, 5, 30}, 3, {30, 30, 5}},
                    TopCase{"CountZero", {1}, 0, {}}, TopCase{"Empty", {}, 5, {}}),
    [](const testing::TestParamInfo<TopCase>& tested) { return std::string(tested.param.what); });

TEST_F(ScoresFile, OnlyTheBestScoresAreKeptOnceTheBoardIsFull) {
    LeaderboardFile file(File());
    // Scores rise, so each one past the limit has to push out the lowest. The values run from 0 to
    // kKeptScores + 4; the five lowest, 0 to 4, fall out and 5 is left at the back.
    for (std::size_t i = 0; i < LeaderboardFile::kKeptScores + 5; ++i)
        file.Add(kBoard, static_cast<std::int64_t>(i));
    ASSERT_TRUE(file.Save());
    // The 1000 must not be below kKeptScores, or Top would shorten the list itself and the size
    // check would fail.
    const auto kept = LeaderboardFile(File()).Top(kBoard, 1000);
    ASSERT_EQ(kept.size(), LeaderboardFile::kKeptScores);
    EXPECT_EQ(kept.front(), static_cast<std::int64_t>(LeaderboardFile::kKeptScores + 4));
    EXPECT_EQ(kept.back(), 5);
}

// Holds on to the first saved file by a second route, saves again, and compares: the old file must
// keep its old bytes while the path shows new ones.
TEST_F(ScoresFile, SavingWritesANewFileAndRenamesItOverTheOld) {
    LeaderboardFile file(File());
    file.Add(kBoard, 1);
    ASSERT_TRUE(file.Save());
    const std::string first = testing_support::ReadBytes(File());
#ifdef __EMSCRIPTEN__
    // No hard links under node: a descriptor still open on the saved file shows an in-place
    // rewrite just the same.
    const int before = ::open(File().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);

    file.Add(kBoard, 2);
    ASSERT_TRUE(file.Save());
    // One byte longer than the first content, so that a file that grew in place reads as longer
    // instead of being cut to a match.
    std::string seen(first.size() + 1, '\0');
    const ssize_t got = ::pread(before, seen.data(), seen.size(), 0);
    ::close(before);
    // A failed read returns -1; it becomes an empty string here, where a bare cast would ask for a
    // huge size.
    seen.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(seen, first);
    EXPECT_NE(testing_support::ReadBytes(File()), first);
    EXPECT_THAT(Entries(dir.Path()), testing::UnorderedElementsAre("leaderboard.scores"))
        << "no temporary file is left behind";
#else
    // A second name for the saved file: an in-place rewrite would change what it shows.
    fs::create_hard_link(File(), dir.Path() / "before");

    file.Add(kBoard, 2);
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(testing_support::ReadBytes(dir.Path() / "before"), first);
    // Without this check, a second Save that wrote nothing would pass the comparison above.
    EXPECT_NE(testing_support::ReadBytes(File()), first);
    EXPECT_THAT(Entries(dir.Path()), testing::UnorderedElementsAre("leaderboard.scores", "before"))
        << "no temporary file is left behind";
#endif
}

TEST_F(ScoresFile, SavingMakesTheMissingDirectory) {
    // Two levels are missing, so creating just the immediate parent would not be enough.
    LeaderboardFile file(dir.Path() / "a" / "b" / "leaderboard.scores");
    file.Add(kBoard, 3);
    ASSERT_TRUE(file.Save());
    EXPECT_THAT(LeaderboardFile(file.Path()).Top(kBoard, 1), ElementsAre(3));
}

struct DamageCase {
    const char* what;
    std::string content;
};
void PrintTo(const DamageCase& tested, std::ostream* out) {
    *out << tested.what;
}
class ScoresDamaged : public ScoresFile, public testing::WithParamInterface<DamageCase> {};

// A good file with one score, for damaging.
std::string GoodFile() {
    // A free function with its own directory, because it is also called while the test parameters
    // are made, when there is no fixture object. The bytes are read before `scratch` goes out of
    // scope.
    testing_support::TempDir scratch;
    LeaderboardFile file(scratch.Path() / "f");
    file.Add(kBoard, 42);
    file.Save();
    return testing_support::ReadBytes(scratch.Path() / "f");
}

TEST_P(ScoresDamaged, IsSetAsideWithOneWarningAndNeverOverwritten) {
    const std::string damaged = GetParam().content;
    WriteAll(File(), damaged);

    // Has to precede the constructor, which already does the loading and warning: the count is
    // checked before any other call on the file.
    LogCapture log;
    LeaderboardFile file(File());
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_THAT(file.Top(kBoard, 10), IsEmpty()) << "nothing of a damaged file is half-read";
    // With the path free again, the Save below can write a new file without touching the damaged
    // bytes.
    EXPECT_FALSE(fs::exists(File()));

    file.Add(kBoard, 7);
    ASSERT_TRUE(file.Save());
    std::vector<fs::path> aside;
    // Only the prefix is fixed; what follows the dash is left open. Exactly one match also shows
    // that the later Save set nothing else aside.
    for (const fs::path& name : Entries(dir.Path()))
        if (name.string().starts_with("leaderboard.scores.damaged-")) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(dir.Path() / aside[0]), damaged) << "kept byte for byte";
    EXPECT_THAT(LeaderboardFile(File()).Top(kBoard, 10), ElementsAre(7));
}

// Truncated calls GoodFile twice and relies on both results having the same length. The last case
// is one byte over the limit, the smallest size that is too large.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScoresDamaged,
    testing::Values(DamageCase{"Empty", ""}, DamageCase{"Garbage", "hello\nworld\n"},
                    DamageCase{"Truncated", GoodFile().substr(0, GoodFile().size() - 5)},
                    DamageCase{"ScoreAltered",
                               [] {
                                   std::string text = GoodFile();
                                   // The match starts at the space, so + 1 lands on the 4 and 42
                                   // becomes 92. That is still a well-formed number of the same
                                   // length, so parsing alone would not notice the change. It
                                   // relies on the score standing after a space at the end of its
                                   // line.
                                   text[text.find(" 42\n") + 1] = '9';
                                   return text;
                               }()},
                    DamageCase{"OtherVersion", "drop-eleven-leaderboard 2\nend 0 00000000\n"},
                    DamageCase{"LargerThanTheLimit",
                               std::string(engine::SafeFile::kLimitBytes + 1, 's')}),
    [](const testing::TestParamInfo<DamageCase>& tested) {
        return std::string(tested.param.what);
    });

/// What sits in `dir`, name, kind and bytes, without opening a FIFO or following a link.
std::string Inventory(const fs::path& dir) {
    std::string out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // symlink_status describes a link itself, not its target. Bytes are read for regular files
        // alone, since opening a FIFO for reading can block until a writer comes.
        const auto type = entry.symlink_status().type();
        out += entry.path().filename().string() + " kind " + std::to_string(static_cast<int>(type));
        if (type == fs::file_type::regular) out += ": " + testing_support::ReadBytes(entry.path());
        // Descending lets the DirectoryInItsPlace case prove that the file inside was left alone
        // too.
        if (type == fs::file_type::directory) out += ": [" + Inventory(entry.path()) + "]";
        out += "\n";
    }
    return out;
}

// One reason why the file cannot be read. `place` puts something at the path, given the bytes of a
// valid file to use if it wants them; the two flags ask the test body for conditions that `place`
// does not set up.
struct UnreadableCase {
    const char* what;
    std::function<void(const fs::path& file, const std::string& good)> place;
    // The test takes the permissions away itself, after its first inventory, and skips the case
    // for root.
    bool needsNonRoot = false;
    // Descriptors are used up around the constructor, so the file is intact but cannot be opened
    // at that moment.
    bool noDescriptorLeft = false;
};
void PrintTo(const UnreadableCase& tested, std::ostream* out) {
    *out << tested.what;
}
class ScoresUnreadable : public ScoresFile, public testing::WithParamInterface<UnreadableCase> {};

// Not damaged, so not set aside: the scores may be whole in there. The game opens the file anew
// for every score it posts, and still warns once.
TEST_P(ScoresUnreadable, IsLeftAsItIsWithOneWarningHoweverOftenItIsOpened) {
    if (GetParam().needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions; NoDescriptorLeft makes the "
                        "same read fail for root";
#ifdef __EMSCRIPTEN__
    if (std::string_view(GetParam().what) == "FifoInItsPlace")
        GTEST_SKIP() << "mkfifo makes a regular file under node";
#endif
    GetParam().place(File(), GoodFile());
    // Read before the permissions go: as root, the inventory reads anyway.
    const std::string before = Inventory(dir.Path());
    if (GetParam().needsNonRoot) fs::permissions(File(), fs::perms::none);

    // Findings are gathered in a string, where empty means success, because an EXPECT failure
    // recorded in a child process would not reach the parent's results.
    const std::string report = testing_support::InChild([&]() -> std::string {
        std::string problems;
        LogCapture log;
        for (int opened = 0; opened < 3; ++opened) {
            std::optional<testing_support::DescriptorsUsedUp> usedUp;
            if (GetParam().noDescriptorLeft) {
                usedUp.emplace();
                // Going on would open the file normally and test nothing.
                if (!usedUp->Exhausted()) return "could not use up the descriptors";
            }
            LeaderboardFile file(File());
            // Given back before Add and Save, so that a refused Save stems from the failed load
            // and not from a lack of descriptors.
            usedUp.reset();
            if (!file.Top(kBoard, 10).empty()) problems += "\nscores were shown";
            // Add still takes the score in memory; it is Save that must refuse, since writing
            // would replace scores that may be whole.
            if (!file.Add(kBoard, 100 + opened)) problems += "\nthe score was refused";
            if (file.Save()) problems += "\nSave reported writing the file";
        }
        // One capture spans all three openings. The second condition also rules out extra lines at
        // other levels.
        if (log.Count(LogLevel::Warning) != 1 || log.Lines().size() != 1)
            problems += "\nnot one warning";
        else if (!log.Contains(LogLevel::Warning, "\"" + File().string() + "\""))
            problems += "\nthe warning does not name the file";
        if (!problems.empty()) {
            for (const auto& line : log.Lines())
                problems += "\n  " + line.text;
        }
        return problems;
    });
    // The inventory has to read the bytes again. It records kind and content but not permissions,
    // so the changed mode does not upset the comparison.
    if (GetParam().needsNonRoot) fs::permissions(File(), fs::perms::owner_read);
    EXPECT_EQ(report, "");
    EXPECT_EQ(Inventory(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ScoresUnreadable,
    testing::Values(UnreadableCase{"NoReadPermission", WriteAll, true},
                    UnreadableCase{"NoDescriptorLeft", WriteAll, false, true},
                    UnreadableCase{"DirectoryInItsPlace",
                                   [](const fs::path& file, const std::string& good) {
                                       fs::create_directory(file);
                                       WriteAll(file / "inside", good);
                                   }},
                    UnreadableCase{"FifoInItsPlace",
                                   [](const fs::path& file, const std::string&) {
                                       // A plain blocking open of this path for reading would hang
                                       // the test. ASSERT_EQ leaves only the lambda here, not the
                                       // test body.
                                       ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                                   }}),
    [](const testing::TestParamInfo<UnreadableCase>& tested) {
        return std::string(tested.param.what);
    });

// A second copy of the game on the same folder: its scores are not written over the first's.
TEST_F(ScoresFile, NothingIsWrittenWhereAnotherCopyHoldsTheLock) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "flock does nothing under node, which has no browser lock either";
#endif
    WriteAll(File(), GoodFile());
    const std::string before = Inventory(dir.Path());
    // Held by pointer so that it can be released in the middle of the test.
    auto first = std::make_unique<engine::DataLock>(dir.Path());
    ASSERT_EQ(first->GetState(), engine::DataLock::State::Held);
    // Taken again because holding the lock shows in the folder, as the last check confirms;
    // `before` would differ for that reason alone.
    const std::string withLock = Inventory(dir.Path());
    {
        // An flock belongs to the open file description, so a second opening in the same process
        // conflicts just as another process would.
        const engine::DataLock second(dir.Path());
        ASSERT_EQ(second.GetState(), engine::DataLock::State::HeldByAnother);
        LeaderboardFile file(File());
        EXPECT_THAT(file.Top(kBoard, 10), ElementsAre(42)) << "it reads what is there";
        file.Add(kBoard, 500);
        EXPECT_FALSE(file.Save());
        EXPECT_EQ(Inventory(dir.Path()), withLock);
    }
    first.reset();
    // Loads 42 afresh. The 500 added under the lock went with its object, so the result holds a
    // single 500.
    LeaderboardFile file(File());
    file.Add(kBoard, 500);
    EXPECT_TRUE(file.Save()) << "the lock went with the copy that held it";
    EXPECT_THAT(LeaderboardFile(File()).Top(kBoard, 10), ElementsAre(500, 42));
    EXPECT_NE(before, withLock);
}

// A full or read-only folder stops every save the same way: one warning a run, not one per
// score; a save that works again re-arms it.
TEST_F(ScoresFile, SavesStoppedByOneCauseWarnOnceUntilOneWorks) {
    // The parent folder's name is taken by a regular file, so creating the folder fails for root
    // as well, which permission bits would not ensure.
    const fs::path blocked = dir.Path() / "blocker" / "leaderboard.scores";
    WriteAll(dir.Path() / "blocker", "a file where the folder goes");
    LogCapture log;
    for (int score = 1; score <= 3; ++score) {
        // A new object for each score, so the memory of having warned must outlive a single
        // LeaderboardFile.
        LeaderboardFile file(blocked);
        file.Add(kBoard, score);
        EXPECT_FALSE(file.Save());
    }
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    fs::remove(dir.Path() / "blocker");
    {
        LeaderboardFile file(blocked);
        file.Add(kBoard, 4);
        EXPECT_TRUE(file.Save());
    }
    // The successful save turned `blocker` into a folder with a file in it, hence remove_all.
    fs::remove_all(dir.Path() / "blocker");
    WriteAll(dir.Path() / "blocker", "in the way again");
    LeaderboardFile file(blocked);
    file.Add(kBoard, 5);
    EXPECT_FALSE(file.Save());
    // The capture has run since the start: one warning for the first three failures, one for this
    // failure after the success.
    EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
}

// Add must refuse whatever IsValidId refuses. Saved text puts a space before a score and a line
// break after it, so an identifier with either would blur the format. Length is tested on both
// sides of the limit: 64 passes, 65 does not.
TEST_F(ScoresFile, InvalidIdentifiersAreRefused) {
    LeaderboardFile file(File());
    for (const std::string& id : std::vector<std::string>{"", "with space", "line\nbreak", "slash/",
                                                          std::string(65, 'a')}) {
        EXPECT_FALSE(LeaderboardFile::IsValidId(id)) << id;
        EXPECT_FALSE(file.Add(id, 1)) << id;
    }
    EXPECT_TRUE(LeaderboardFile::IsValidId(std::string(64, 'a')));
    EXPECT_TRUE(LeaderboardFile::IsValidId("A-z_0.9"));
}

class ScoresDefault : public testing_support::EngineFixture {};

TEST_F(ScoresDefault, TheFileSitsNextToTheKeyValueStore) {
    EXPECT_EQ(LeaderboardFile::DefaultFile(),
              GetEngine().Store().Path().parent_path() / "leaderboard.scores");
    // The check above would hold for any shared folder; this one ties it to the fixture's own data
    // directory.
    EXPECT_EQ(LeaderboardFile::DefaultFile().parent_path(), dataDir_.Path());
}

}  // namespace
