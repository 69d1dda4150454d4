#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "app/GameProcess.h"
#include "support/TempDir.h"

namespace {

using app_testing::GameRun;

// The game, headless, with its stored preferences in `dir`.
GameRun Play(const testing_support::TempDir& dir, const std::string& args,
             const std::string& env = "") {
    return app_testing::RunGame(
        dir, "--headless --data-dir '" + dir.Path().string() + "/data' " + args, env);
}

int Figure(const std::string& json, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(json, found, std::regex("\"" + name + "\": (-?[0-9]+)"))) return -1;
    return std::stoi(found[1]);
}

TEST(Play, TenMinutesOfAutoplayMergeLoseAndRestart) {
    testing_support::TempDir dir;
    GameRun run = Play(dir, "--autoplay --seed 7 --frames 36000 --stats");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Figure(run.out, "frames"), 36000);
    EXPECT_GT(Figure(run.out, "merges"), 100);
    EXPECT_GE(Figure(run.out, "game_overs"), 1);
    EXPECT_GT(Figure(run.out, "games"), Figure(run.out, "game_overs")) << "restarted after each";
    EXPECT_GE(Figure(run.out, "max_cost"), 7);
    EXPECT_GT(Figure(run.out, "best"), 0);
}

TEST(Play, AReplayReproducesTheRecordedRunExactly) {
    testing_support::TempDir recordDir;
    testing_support::TempDir replayDir;
    std::string file = (recordDir.Path() / "run.rec").string();
    GameRun recorded =
        Play(recordDir, "--autoplay --seed 3 --frames 4000 --stats --record '" + file + "'");
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    GameRun replayed = Play(replayDir, "--frames 4000 --stats --replay '" + file + "'");
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_GT(Figure(recorded.out, "balls"), 20);
    EXPECT_EQ(replayed.out, recorded.out);
}

TEST(Play, BadReplayAndCatalogueFilesAreRefusedWithOneMessage) {
    testing_support::TempDir dir;
    {
        std::ofstream(dir.Path() / "bad.rec") << "seed 1\n5 jump 1 2\n";
        GameRun run = Play(dir, "--replay '" + (dir.Path() / "bad.rec").string() + "'");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("bad.rec, line 2"), std::string::npos) << run.err;
    }
    {
        std::filesystem::create_directories(dir.Path() / "assets");
        std::ofstream(dir.Path() / "assets" / "balls.catalogue")
            << "1 1.0 #FFFFFF\n3 1.2 #000000\n";
        GameRun run = Play(dir, "--frames 10",
                           "DROP_ELEVEN_ASSETS='" + (dir.Path() / "assets").string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("balls.catalogue, line 2"), std::string::npos) << run.err;
    }
}

TEST(Play, TheBestScoreSurvivesARestartOfTheProcess) {
    testing_support::TempDir dir;
    GameRun first = Play(dir, "--autoplay --seed 5 --frames 3000 --stats");
    ASSERT_EQ(first.status, 0) << first.err;
    int best = Figure(first.out, "best");
    GameRun second = Play(dir, "--frames 10 --stats");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Figure(second.out, "best"), best);
}

}  // namespace
