#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

namespace {

using app_testing::GameRun;
using app_testing::StatsFigure;

// The game, headless, with its stored preferences in `dir`.
GameRun Play(const testing_support::TempDir& dir, const std::string& args,
             const std::string& env = "") {
    return app_testing::RunGame(
        dir, "--headless --data-dir '" + dir.Path().string() + "/data' " + args, env);
}

// The --stats line without the memory figures, which differ between runs of the same game.
std::string GameFigures(const std::string& json) {
    std::size_t at = json.find(", \"peak_kb_first_minute\"");
    return at == std::string::npos ? json : json.substr(0, at);
}

TEST(Play, TenMinutesOfAutoplayMergeLoseAndRestart) {
    testing_support::TempDir dir;
    GameRun run = Play(dir, "--autoplay --seed 7 --frames 36000 --stats");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StatsFigure(run.out, "frames"), 36000);
    EXPECT_GT(StatsFigure(run.out, "merges"), 100);
    EXPECT_GE(StatsFigure(run.out, "game_overs"), 1);
    EXPECT_GT(StatsFigure(run.out, "games"), StatsFigure(run.out, "game_overs"))
        << "restarted after each";
    EXPECT_GE(StatsFigure(run.out, "max_cost"), 7);
    EXPECT_GT(StatsFigure(run.out, "best"), 0);
}

// Pools, caches and fonts are all filled within the first minute; after that the peak may only
// creep by allocator slack (the sanitizer's quarantine included), not by what each game leaves.
TEST(Play, PeakMemoryStaysFlatOverTenMinutesOfAutoplay) {
    constexpr int kMarginKb = 2048;
    testing_support::TempDir dir;
    // Each game loads the scene afresh, so the sanitizer's quarantine would hold a whole scene
    // a game: without it, what is measured is what the game keeps.
    GameRun run =
        Play(dir, "--autoplay --seed 11 --frames 36000 --stats",
             testing_support::kAddressSanitizer ? "ASAN_OPTIONS=quarantine_size_mb=0" : "");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GE(StatsFigure(run.out, "game_overs"), 2) << "several games make the loop: " << run.out;
    const int firstMinute = StatsFigure(run.out, "peak_kb_first_minute");
    const int end = StatsFigure(run.out, "peak_kb_end");
    ASSERT_GT(firstMinute, 0) << run.out;
    EXPECT_GE(end, firstMinute) << run.out;
    EXPECT_LT(end - firstMinute, kMarginKb) << run.out;
}

TEST(Play, ShortRunsHaveNoFirstMinuteMemoryFigure) {
    testing_support::TempDir dir;
    GameRun run = Play(dir, "--frames 60 --stats");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"peak_kb_first_minute\": null,"), std::string::npos) << run.out;
    EXPECT_GT(StatsFigure(run.out, "peak_kb_end"), 0) << run.out;
}

TEST(Play, GamesQuitsRightAfterThatManyGameOvers) {
    testing_support::TempDir dir;
    // --frames only bounds a run whose --games never ends it.
    GameRun run = Play(dir, "--autoplay --seed 7 --games 2 --frames 200000 --stats");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StatsFigure(run.out, "game_overs"), 2) << run.out;
    EXPECT_EQ(StatsFigure(run.out, "games"), 2) << "no third game started: " << run.out;
    EXPECT_LT(StatsFigure(run.out, "frames"), 200000) << run.out;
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
    EXPECT_GT(StatsFigure(recorded.out, "balls"), 20);
    EXPECT_EQ(GameFigures(replayed.out), GameFigures(recorded.out));
}

// A player's full-screen ad stays until they close it; a replay of their run must not close it
// by itself after 3 s, as it does for autoplay, or the run would go another way.
TEST(Play, AReplayLeavesTheAdsOpenWhenItsPlayerHadToCloseThem) {
    testing_support::TempDir dir;
    const std::string file = (dir.Path() / "run.rec").string();
    GameRun recorded =
        Play(dir, "--autoplay --seed 5 --games 2 --network wifi --stats --record '" + file + "'");
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_EQ(StatsFigure(recorded.out, "game_overs"), 2) << recorded.out;
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("ads"), std::string::npos) << "autoplay's ads close themselves";
    const std::string frames = std::to_string(StatsFigure(recorded.out, "frames"));
    testing_support::TempDir again;
    GameRun replayed =
        Play(again, "--games 2 --frames " + frames + " --stats --replay '" + file + "'");
    EXPECT_EQ(GameFigures(replayed.out), GameFigures(recorded.out));

    // The same input, had its ads waited for a tap: the first game's ad is still up.
    const std::string tapped = (dir.Path() / "tapped.rec").string();
    std::ofstream(tapped) << text.substr(0, text.find('\n') + 1) << "0 ads closed-by-tap\n"
                          << text.substr(text.find('\n') + 1);
    testing_support::TempDir fresh;
    GameRun waiting = Play(fresh, "--games 2 --frames " + frames + " --stats --replay '" + tapped +
                                      "' --record '" + (dir.Path() / "again.rec").string() + "'");
    ASSERT_EQ(waiting.status, 0) << waiting.err;
    EXPECT_EQ(StatsFigure(waiting.out, "game_overs"), 1) << waiting.out;
    std::ifstream rerecorded(dir.Path() / "again.rec");
    std::string firstLines[2];
    std::getline(rerecorded, firstLines[0]);
    std::getline(rerecorded, firstLines[1]);
    EXPECT_EQ(firstLines[1], "0 ads closed-by-tap") << "kept when recorded again";
}

// A replay records what the game took in, so playing it with --record writes it again line
// for line, and that recording plays the same game. One with keys (a controller's arrive as the
// same keys) and one of pointer lines alone, as older builds wrote them.
TEST(Play, KeyAndPointerOnlyReplaysPlayAndRecordThemselvesAgainExactly) {
    const std::string withKeys =
        "seed 11\n100 key down right\n130 key up right\n131 key down space\n"
        "132 key up space\n170 key down left-shift\n170 key down a\n200 key up a\n"
        "200 key up left-shift\n201 key down return\n201 key up return\n"
        "240 key down 13\n241 key up 13\n";
    const std::string pointerOnly =
        "seed 5\n100 down 540 960\n101 up 540 960\n150 down 540 960\n151 move 300 960\n"
        "180 move 290.5 961\n180 up 290.5 961\n";
    for (const std::string& text : {withKeys, pointerOnly}) {
        testing_support::TempDir dir;
        const std::string given = (dir.Path() / "given.rec").string();
        const std::string again = (dir.Path() / "again.rec").string();
        std::ofstream(given) << text;
        GameRun first = Play(dir, "--frames 400 --stats --network wifi --replay '" + given +
                                      "' --record '" + again + "'");
        ASSERT_EQ(first.status, 0) << first.err;
        std::ifstream in(again);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        // Named keys come back by name, the decimal code 13 as Return's.
        std::string expected = text;
        if (const auto at = expected.find("key down 13"); at != std::string::npos)
            expected.replace(at, 11, "key down return");
        if (const auto at = expected.find("key up 13"); at != std::string::npos)
            expected.replace(at, 9, "key up return");
        // The recording also keeps what the game read of the internet, from its first look.
        expected.insert(expected.find('\n') + 1, "1 network wifi\n");
        EXPECT_EQ(written, expected);
        testing_support::TempDir freshDir;  // the first run's saves would skip the guide
        GameRun second = Play(freshDir, "--frames 400 --stats --replay '" + again + "'");
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(GameFigures(second.out), GameFigures(first.out));
        EXPECT_GE(StatsFigure(first.out, "balls"), text == withKeys ? 2 : 1) << first.out;
    }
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
    int best = StatsFigure(first.out, "best");
    GameRun second = Play(dir, "--frames 10 --stats");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(StatsFigure(second.out, "best"), best);
}

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each game is its own run: the launch replays whole, and every game, cut out as the online
// leaderboard gets it, replays alone on a fresh device to its score and game over.
TEST(Play, ALaunchOfThreeGamesReplaysWholeAndEachGameAlone) {
    testing_support::TempDir dir;
    const std::filesystem::path games = dir.Path() / "games";
    std::filesystem::create_directories(games);
    const std::string file = (dir.Path() / "run.rec").string();
    GameRun launch = Play(dir, "--autoplay --seed 7 --games 3 --stats --record '" + file +
                                   "' --test-game-replays '" + games.string() + "'");
    ASSERT_EQ(launch.status, 0) << launch.err;
    ASSERT_EQ(StatsFigure(launch.out, "game_overs"), 3) << launch.out;
    const std::string recorded = ReadText(file);
    std::vector<std::string> seeds;
    std::size_t reloads = 0;
    std::istringstream lines(recorded);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t at = line.find(" game "); at != std::string::npos)
            seeds.push_back(line.substr(at + 6));
        reloads += line.ends_with(" restart") ? 1 : 0;
    }
    ASSERT_EQ(seeds.size(), 3u) << "a seed per game";
    EXPECT_EQ(seeds[0], "7") << "the first game is on the launch seed";
    EXPECT_EQ(reloads, 2u) << "each later game in a scene loaded again";

    testing_support::TempDir whole;
    GameRun replayed = Play(whole, "--games 3 --stats --replay '" + file + "'");
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(GameFigures(replayed.out), GameFigures(launch.out));

    for (int game = 1; game <= 3; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        int score = StatsFigure(launch.out, "score");
        if (game < 3) {
            testing_support::TempDir upTo;
            score = StatsFigure(
                Play(upTo, "--games " + std::to_string(game) + " --stats --replay '" + file + "'")
                    .out,
                "score");
        }
        const std::filesystem::path alone = games / ("game-" + std::to_string(game) + ".replay");
        const std::string text = ReadText(alone);
        const std::string head = "seed " + seeds[game - 1] + "\n" + (game > 1 ? "0 restart\n" : "");
        EXPECT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 80);
        testing_support::TempDir device;
        // Later games begin with the guide seen, as the verifier's store says for them.
        if (game > 1) {
            ASSERT_EQ(Play(device, "--frames 70").status, 0);
        }
        GameRun played =
            Play(device, "--games 1 --frames 200000 --stats --replay '" + alone.string() + "'");
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(StatsFigure(played.out, "game_overs"), 1) << played.out;
        EXPECT_EQ(StatsFigure(played.out, "score"), score) << played.out;
    }
}

// Made by a build from before each game had its own seed: its second game restarts within the
// scene, with the random draw going on, and it plays to the figures it had then.
TEST(Play, AnOlderRecordingStillPlaysToItsFigures) {
    const std::filesystem::path older =
        std::filesystem::path(__FILE__).parent_path() / "fixtures" / "older-two-games.rec";
    testing_support::TempDir dir;
    const std::string again = (dir.Path() / "again.rec").string();
    GameRun run = Play(
        dir, "--frames 6600 --stats --replay '" + older.string() + "' --record '" + again + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(GameFigures(run.out),
              "{\"frames\": 6600, \"games\": 2, \"game_overs\": 1, \"score\": 157, \"best\": "
              "3963, \"merges\": 118, \"max_cost\": 9, \"balls\": 149, \"paused\": false");
    const std::string written = ReadText(again);
    EXPECT_EQ(written.find(" game "), std::string::npos) << "no seed per game";
    EXPECT_EQ(written.find(" restart"), std::string::npos) << "no reload";
}

}  // namespace
