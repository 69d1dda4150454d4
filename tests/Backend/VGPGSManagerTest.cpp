/*
 * Tests how scores reach the leaderboard and how its screen opens, on a platform other than
 * Android, where the manager stays signed out. Scores go in through the manager directly or
 * through a game over in the game manager, and are read back from the leaderboard file. Posting
 * completes a frame after the call, so the tests run a frame before they look. The games platform
 * is a process-wide instance, which the fixture resets before and after each test.
 */
#include "Backend/VGPGSManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "Scripts/GPGSIds.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentHooks.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/ui/PointerEvent.h"
#include "framework/Button/VButton.h"
#include "sdk/games/GamesPlatform.h"
#include "sdk/games/LeaderboardFile.h"
#include "sdk/games/LeaderboardScreen.h"
#include "support/EngineFixture.h"

using engine::LogCapture;
using engine::LogLevel;
using engine::Scene;
using sdk::games::LeaderboardFile;
using sdk::games::LeaderboardScreen;
using testing::ElementsAre;
using testing::IsEmpty;
using VT::MANAGER::VGPGSManager;

namespace {

class Leaderboard : public testing_support::EngineFixture {
protected:
    Leaderboard() { sdk::games::GamesPlatform::Instance().Reset(); }
    ~Leaderboard() override { sdk::games::GamesPlatform::Instance().Reset(); }

    // The manager alone, or with a game manager and its rank button.
    void Load(bool withGame) {
        GetEngine().LoadScene([&](Scene& scene) {
            scene.CreateObject("GPGSManager").AddComponent<VGPGSManager>();
            if (!withGame) return;
            engine::SceneObject& button = scene.CreateObject("Rank");
            button.AddComponent<engine::RectTransform>();
            rank = &button.AddComponent<VT::BUTTON::VButton>();
            scene.CreateObject("Game").AddComponent<GameManager>().btnRank = rank;
        });
    }
    // Opens the default file anew for each call, so the result is what has been stored and not
    // what a manager remembers. At most ten scores come back.
    std::vector<std::int64_t> Posted() {
        return LeaderboardFile(LeaderboardFile::DefaultFile()).Top(GPGSIds::leaderboard_score, 10);
    }

    VT::BUTTON::VButton* rank = nullptr;
};

TEST(GPGSIds, TheLeaderboardIdentifierHasTheIssuedFormAndIsAccepted) {
    EXPECT_EQ(std::string(GPGSIds::leaderboard_score).size(), 18u);
    EXPECT_TRUE(LeaderboardFile::IsValidId(GPGSIds::leaderboard_score));
}

TEST_F(Leaderboard, OffAndroidTheStartWritesNotAndroidPlatformOnceAndStaysSignedOut) {
    // The expected log line and the signed-out state belong to other platforms, so the test stops
    // here on Android.
    ASSERT_NE(engine::Application::Platform(), engine::RuntimePlatform::Android);
    LogCapture log;
    Load(false);
    RunFrames(3);
    int lines = 0;
    // Lines are counted at every log level, so a repeat at another level would show; the check
    // after the count then fixes the level as Info.
    for (const auto& line : log.Lines())
        lines += line.text == "Not Android Platform";
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Not Android Platform"));
    EXPECT_FALSE(VGPGSManager::Instance().IsLogin());
    EXPECT_FALSE(sdk::games::GamesPlatform::Instance().IsAuthenticated()) << "no sign-in asked";
    EXPECT_FALSE(VGPGSManager::Instance().Login());
}

TEST_F(Leaderboard, AScoreIsPostedEvenSignedOutAndTheOutcomeIsLogged) {
    Load(false);
    RunFrames(1);
    // Capturing starts after the scene has started, so the log holds what the post causes and
    // nothing from the start.
    LogCapture log;
    VGPGSManager::Instance().AddLeaderboardScore(1234);
    EXPECT_FALSE(log.Contains(LogLevel::Info, "Score Posted Successfully"))
        << "the outcome comes from the service's completion, a frame later";
    RunFrames(1);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Score Posted Successfully"));
    EXPECT_THAT(Posted(), ElementsAre(1234));
}

// stored is the best score saved before the game starts and score is what the game ends with. A
// post is expected when score is strictly greater.
struct PostCase {
    const char* what;
    int stored;
    int score;
    bool posted;
};
void PrintTo(const PostCase& tested, std::ostream* out) {
    *out << tested.what;
}
class LeaderboardPost : public Leaderboard, public testing::WithParamInterface<PostCase> {};

TEST_P(LeaderboardPost, TheGameManagerPostsOnlyANewBest) {
    const PostCase& tested = GetParam();
    // Stored before the scene loads, so the old best is in place when the game manager starts.
    GetEngine().Store().SetInt("BestScore", tested.stored);
    Load(true);
    RunFrames(1);
    // The score has to be in before the event is raised, because the comparison with the best
    // happens at game over.
    GameManager::Instance().AddScore(tested.score);
    GameManager::Instance().onGameOver.Raise();
    RunFrames(1);
    if (tested.posted) {
        EXPECT_THAT(Posted(), ElementsAre(tested.score));
    } else {
        EXPECT_THAT(Posted(), IsEmpty());
    }
}

// Against a best of 100, 101 is posted; 100 is not, which pins the comparison to strictly greater.
INSTANTIATE_TEST_SUITE_P(Scores, LeaderboardPost,
                         testing::Values(PostCase{"NewBest", 100, 101, true},
                                         PostCase{"Equal", 100, 100, false},
                                         PostCase{"Smaller", 100, 50, false}),
                         [](const testing::TestParamInfo<PostCase>& tested) {
                             return std::string(tested.param.what);
                         });

TEST_F(Leaderboard, TheRankButtonOpensTheLeaderboardSignedOutAndATapClosesIt) {
    Load(true);
    RunFrames(1);
    // Gives the screen a score to list, since the test looks for a row.
    VGPGSManager::Instance().AddLeaderboardScore(77);
    RunFrames(1);
    ASSERT_FALSE(VGPGSManager::Instance().IsLogin());

    // Calls the button's click hook directly, so neither its position nor its size matters here.
    engine::ComponentHooks::PointerClick(*rank, engine::PointerEvent{});
    ASSERT_NE(LeaderboardScreen::Current(), nullptr);
    EXPECT_NE(GetScene().Find("Row"), nullptr) << "the posted score is listed";

    RunFrames(1);
    // Press and release go into separate frames, so the screen receives a press followed by a
    // release, as from a real tap.
    engine::Input::FeedPointerButton(0, true, {540.0f, 960.0f});
    RunFrames(1);
    engine::Input::FeedPointerButton(0, false, {540.0f, 960.0f});
    RunFrames(1);
    EXPECT_EQ(LeaderboardScreen::Current(), nullptr);
}

}  // namespace
