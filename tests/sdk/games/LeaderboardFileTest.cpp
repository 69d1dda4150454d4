#include "sdk/games/LeaderboardFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/storage/KeyValueStore.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

using engine::LogCapture;
using engine::LogLevel;
using sdk::games::LeaderboardFile;
using testing::ElementsAre;
using testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

constexpr const char* kBoard = "DropElevenScore001";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void WriteAll(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
std::vector<fs::path> Entries(const fs::path& directory) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        found.push_back(entry.path().filename());
    return found;
}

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
    LeaderboardFile reopened(File());
    EXPECT_THAT(reopened.Top(kBoard, 10), ElementsAre(9'000'000'000, 120, -5));
    EXPECT_THAT(reopened.Top("other_board", 10), ElementsAre(7));
    EXPECT_THAT(reopened.Top("never_used", 10), IsEmpty());
}

struct TopCase {
    const char* what;
    std::vector<std::int64_t> added;
    std::size_t count;
    std::vector<std::int64_t> expected;
};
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

INSTANTIATE_TEST_SUITE_P(
    Ordering, ScoresTop,
    testing::Values(TopCase{"Unordered", {5, 30, 10, -2}, 10, {30, 10, 5, -2}},
                    TopCase{"CutToCount", {5, 30, 10, -2}, 2, {30, 10}},
                    TopCase{"EqualScoresBothKept", {30, 5, 30}, 3, {30, 30, 5}},
                    TopCase{"CountZero", {1}, 0, {}}, TopCase{"Empty", {}, 5, {}}),
    [](const testing::TestParamInfo<TopCase>& tested) { return std::string(tested.param.what); });

TEST_F(ScoresFile, OnlyTheBestScoresAreKeptOnceTheBoardIsFull) {
    LeaderboardFile file(File());
    for (std::size_t i = 0; i < LeaderboardFile::kKeptScores + 5; ++i)
        file.Add(kBoard, static_cast<std::int64_t>(i));
    ASSERT_TRUE(file.Save());
    const auto kept = LeaderboardFile(File()).Top(kBoard, 1000);
    ASSERT_EQ(kept.size(), LeaderboardFile::kKeptScores);
    EXPECT_EQ(kept.front(), static_cast<std::int64_t>(LeaderboardFile::kKeptScores + 4));
    EXPECT_EQ(kept.back(), 5);
}

TEST_F(ScoresFile, SavingWritesANewFileAndRenamesItOverTheOld) {
    LeaderboardFile file(File());
    file.Add(kBoard, 1);
    ASSERT_TRUE(file.Save());
    const std::string first = ReadAll(File());
    // A second name for the saved file: an in-place rewrite would change what it shows.
    fs::create_hard_link(File(), dir.Path() / "before");

    file.Add(kBoard, 2);
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(ReadAll(dir.Path() / "before"), first);
    EXPECT_NE(ReadAll(File()), first);
    EXPECT_THAT(Entries(dir.Path()), testing::UnorderedElementsAre("leaderboard.scores", "before"))
        << "no temporary file is left behind";
}

TEST_F(ScoresFile, SavingMakesTheMissingDirectory) {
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
    testing_support::TempDir scratch;
    LeaderboardFile file(scratch.Path() / "f");
    file.Add(kBoard, 42);
    file.Save();
    return ReadAll(scratch.Path() / "f");
}

TEST_P(ScoresDamaged, IsSetAsideWithOneWarningAndNeverOverwritten) {
    const std::string damaged = GetParam().content;
    WriteAll(File(), damaged);

    LogCapture log;
    LeaderboardFile file(File());
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_THAT(file.Top(kBoard, 10), IsEmpty()) << "nothing of a damaged file is half-read";
    EXPECT_FALSE(fs::exists(File()));

    file.Add(kBoard, 7);
    ASSERT_TRUE(file.Save());
    std::vector<fs::path> aside;
    for (const fs::path& name : Entries(dir.Path()))
        if (name.string().starts_with("leaderboard.scores.damaged-")) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadAll(dir.Path() / aside[0]), damaged) << "kept byte for byte";
    EXPECT_THAT(LeaderboardFile(File()).Top(kBoard, 10), ElementsAre(7));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScoresDamaged,
    testing::Values(DamageCase{"Empty", ""}, DamageCase{"Garbage", "hello\nworld\n"},
                    DamageCase{"Truncated", GoodFile().substr(0, GoodFile().size() - 5)},
                    DamageCase{"ScoreAltered",
                               [] {
                                   std::string text = GoodFile();
                                   text[text.find(" 42\n") + 1] = '9';
                                   return text;
                               }()},
                    DamageCase{"OtherVersion", "drop-eleven-leaderboard 2\nend 0 00000000\n"}),
    [](const testing::TestParamInfo<DamageCase>& tested) {
        return std::string(tested.param.what);
    });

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
    EXPECT_EQ(LeaderboardFile::DefaultFile().parent_path(), dataDir_.Path());
}

}  // namespace
