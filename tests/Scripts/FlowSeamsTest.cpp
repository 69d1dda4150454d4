// Where the game's flow meets the pause popup and the leaderboard screen: what freezes the
// game, what resumes it, and what a pending game over or restart does meanwhile. All through
// the authored main scene, real physics and the real pointer path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Backend/VAdmobManager.h"
#include "Backend/VGPGSManager.h"
#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GPGSIds.h"
#include "Scripts/GameManager.h"
#include "Scripts/UI/PauseMenu.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentHooks.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "scene/MainScene.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/games/GamesPlatform.h"
#include "sdk/games/LeaderboardFile.h"
#include "sdk/games/LeaderboardScreen.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::SceneObject;
using engine::Time;
using sdk::ads::FullScreenAd;
using sdk::games::LeaderboardScreen;
using sdk::network::Reachability;
using sdk::network::ReachabilityKind;
using testing::Contains;

namespace {

constexpr double kFrame = 1.0 / 60.0;
// The opening (1 s) and the first ball (0.5 s later): the game is under way, the ads loaded.
constexpr int kLaunchFrames = 92;
constexpr double kPopupSeconds = VT::UI::VPopupBase::ANIM_DURATION;

int gameStarts = 0;
void CountStart() {
    ++gameStarts;
}

class FlowSeams : public testing_support::EngineFixture {
protected:
    FlowSeams() {
        sdk::ads::MobileAds::Reset();
        sdk::games::GamesPlatform::Instance().Reset();
        UserPrefs::GuideShowed(true);
    }
    ~FlowSeams() override {
        sdk::ads::MobileAds::Reset();
        sdk::games::GamesPlatform::Instance().Reset();
        Reachability::ClearForced();
        engine::Application::SetFocused(true);
        Time::SetTimeScale(1.0f);
    }

    // A returning player's launch, online (the interstitial loads) or offline (none does),
    // run until the first ball is held.
    void Launch(bool online = true) {
        Reachability::Force(online ? ReachabilityKind::LocalArea : ReachabilityKind::NotReachable);
        GetEngine().LoadScene(scene::MainScene::Build);
        gameStarts = 0;
        Game().onGameStart.Subscribe(&CountStart);
        RunFrames(kLaunchFrames);
        ASSERT_NE(BallManager::Instance()->currnentBall.Get(), nullptr);
    }

    static GameManager& Game() { return GameManager::Instance(); }
    static VT::UI::VPopupBase& Pause() { return *UIManager::Instance().pauseMenu.Get(); }
    static PauseMenu& PauseButtons() { return *dynamic_cast<PauseMenu*>(&Pause()); }
    static bool IsOpen(VT::UI::VPopupBase& popup) {
        return popup.rectPopup->GetSceneObject().ActiveSelf();
    }
    static bool GameoverShown() { return IsOpen(*UIManager::Instance().gameOverMenu.Get()); }

    void TapAt(engine::Vector2 at) {
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
    void Tap(const VT::BUTTON::VButton& button) {
        TapAt(button.GetSceneObject().GetComponent<engine::RectTransform>()->ScreenRect().Center());
    }
    // A corner of the screen, clear of every button: on the leaderboard, its backdrop.
    void TapCorner() { TapAt({60.0f, 1800.0f}); }
    void PressEscape() {
        engine::Input::FeedKey(engine::KeyCode::Escape, true);
        RunFrames(1);
        engine::Input::FeedKey(engine::KeyCode::Escape, false);
        RunFrames(1);
    }

    // Drops the held ball straight down and returns it, a few frames into its fall.
    BallPrefab& DropBall() {
        BallPrefab* ball = BallManager::Instance()->currnentBall.Get();
        const engine::Vector2 at{
            engine::Camera::Main()->WorldToScreenPoint(ball->GetTransform().Position()).x, 800.0f};
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(5);
        return *ball;
    }

    // The texts the open leaderboard screen shows, in hierarchy order.
    static std::vector<std::string> LeaderboardTexts() {
        std::vector<std::string> texts;
        if (SceneObject* screen = LeaderboardScreen::Current()) Collect(*screen, texts);
        return texts;
    }
    static void Collect(SceneObject& object, std::vector<std::string>& texts) {
        if (!object.ActiveSelf() || object.IsDestroyPending()) return;
        if (auto* text = object.GetComponent<engine::Text>()) texts.push_back(text->text);
        for (SceneObject* child : object.Children())
            Collect(*child, texts);
    }
    static std::vector<std::int64_t> Posted() {
        using sdk::games::LeaderboardFile;
        return LeaderboardFile(LeaderboardFile::DefaultFile()).Top(GPGSIds::leaderboard_score, 10);
    }

    // Runs frames until `done` holds, up to `limit`; returns how many ran (limit + 1: never).
    int FramesUntil(const std::function<bool()>& done, int limit) {
        for (int frames = 0; frames <= limit; ++frames) {
            if (done()) return frames;
            RunFrames(1);
        }
        return limit + 1;
    }
};

// ---- the leaderboard freezes play, and closing it gives back what was there ----

enum class Close { Tap, Escape };

struct HoldCase {
    const char* what;
    bool pausedFirst;
    Close close;
    bool runsAfter;  // play goes on once it is closed
};
void PrintTo(const HoldCase& tested, std::ostream* out) {
    *out << tested.what;
}
class LeaderboardHold : public FlowSeams, public testing::WithParamInterface<HoldCase> {};

TEST_P(LeaderboardHold, PlayStandsStillUnderItAndClosingItResumesExactlyWhatWasThere) {
    const HoldCase& tested = GetParam();
    Launch();
    BallPrefab& ball = DropBall();
    if (tested.pausedFirst) {
        Tap(*Game().btnPause);
        RunSeconds(kPopupSeconds);
        // The popup lies over the rank button: its click as the UI system would deliver it.
        engine::ComponentHooks::PointerClick(*Game().btnRank.Get(), engine::PointerEvent{});
    } else {
        Tap(*Game().btnRank);
    }
    ASSERT_NE(LeaderboardScreen::Current(), nullptr);

    const float y = ball.GetTransform().Position().y;
    RunSeconds(1.0);
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_EQ(ball.GetTransform().Position().y, y) << "the ball hangs under the leaderboard";

    if (tested.close == Close::Tap) {
        TapCorner();
    } else {
        PressEscape();
    }
    RunFrames(1);
    EXPECT_EQ(LeaderboardScreen::Current(), nullptr);
    EXPECT_EQ(IsOpen(Pause()), tested.pausedFirst) << "closing it neither pauses nor resumes";
    EXPECT_EQ(Time::TimeScale(), tested.runsAfter ? 1.0f : 0.0f);
    RunFrames(5);
    EXPECT_EQ(ball.GetTransform().Position().y < y, tested.runsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    FlowSeams, LeaderboardHold,
    testing::Values(HoldCase{"PlayingClosedByATap", false, Close::Tap, true},
                    // The back key closes the service's screen and nothing else.
                    HoldCase{"PlayingClosedByEscape", false, Close::Escape, true},
                    HoldCase{"PausedStaysPaused", true, Close::Tap, false}),
    [](const testing::TestParamInfo<HoldCase>& tested) { return std::string(tested.param.what); });

struct EndingCase {
    const char* what;
    bool showAd;
};
void PrintTo(const EndingCase& tested, std::ostream* out) {
    *out << tested.what;
}
class LeaderboardDuringGameOver : public FlowSeams,
                                  public testing::WithParamInterface<EndingCase> {};

TEST_P(LeaderboardDuringGameOver, TheSequenceWaitsUnderItAndGoesOnOnceItIsClosed) {
    const EndingCase& tested = GetParam();
    Launch();
    VT::MANAGER::VAdmobManager::Instance().SetShowAd(tested.showAd);
    ASSERT_EQ(UserPrefs::BestScore(), 0);
    Game().AddScore(500);
    Game().GameOver();
    RunSeconds(0.5);
    Tap(*Game().btnRank);  // its click lands 32 frames into the 2 s wait
    ASSERT_NE(LeaderboardScreen::Current(), nullptr);

    RunSeconds(4.0);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr) << "no interstitial under the leaderboard";
    EXPECT_FALSE(GameoverShown()) << "nor the game-over popup";
    EXPECT_EQ(UserPrefs::BestScore(), 0) << "the game over is not settled meanwhile";

    TapCorner();
    EXPECT_EQ(LeaderboardScreen::Current(), nullptr);
    EXPECT_TRUE(Game().IsGameOver());
    const int frames = FramesUntil([] { return GameoverShown(); }, 300);
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "a game over stays frozen";
    // What was left of the 2 s wait, then the ads' own second when they are on.
    const double expected = 2.0 - 32 * kFrame + (tested.showAd ? 1.0 : 0.0);
    EXPECT_NEAR(frames * kFrame, expected, 3.5 * kFrame);
    EXPECT_EQ(FullScreenAd::OpenOverlay() != nullptr, tested.showAd);
    EXPECT_EQ(UserPrefs::BestScore(), 500);
    EXPECT_THAT(Posted(), testing::ElementsAre(500));
}

INSTANTIATE_TEST_SUITE_P(FlowSeams, LeaderboardDuringGameOver,
                         testing::Values(EndingCase{"AdsOn", true}, EndingCase{"AdsOff", false}),
                         [](const testing::TestParamInfo<EndingCase>& tested) {
                             return std::string(tested.param.what);
                         });

TEST_F(FlowSeams, AScorePostedWhileTheLeaderboardIsOpenShowsOnIt) {
    Launch();
    Tap(*Game().btnRank);
    ASSERT_THAT(LeaderboardTexts(), Contains("No scores yet"));

    VT::MANAGER::VGPGSManager::Instance().AddLeaderboardScore(1234);
    RunFrames(1);
    EXPECT_THAT(LeaderboardTexts(), testing::ElementsAre("LEADERBOARD", "ON THIS DEVICE",
                                                         "1.   1234", "Tap to close", "CLOSE"));
}

// ---- a finished game cannot be paused or resumed ----

TEST_F(FlowSeams, PauseAndResumeDoNothingDuringTheGameOverSequence) {
    Launch();
    VT::MANAGER::VAdmobManager::Instance().SetShowAd(false);
    Game().GameOver();
    RunSeconds(0.5);

    Tap(*Game().btnPause);
    RunSeconds(kPopupSeconds);
    EXPECT_FALSE(IsOpen(Pause())) << "no pause popup over a finished game";
    Tap(*PauseButtons().btnBack);  // where RESUME would be
    PressEscape();
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_FALSE(IsOpen(Pause()));

    RunSeconds(2.0);
    EXPECT_TRUE(GameoverShown()) << "the sequence ended as it would have";
    EXPECT_EQ(Time::TimeScale(), 0.0f);
}

// ---- a restart through the interstitial, once pressed, goes through ----

enum class Then { Escape, Resume, RestartAgain };

struct PendingCase {
    const char* what;
    bool online;  // an interstitial is loaded and covers the popup
    Then then;
};
void PrintTo(const PendingCase& tested, std::ostream* out) {
    *out << tested.what;
}
class PendingRestart : public FlowSeams, public testing::WithParamInterface<PendingCase> {};

TEST_P(PendingRestart, IgnoresResumeAndFurtherPressesUntilTheNewGameStarts) {
    const PendingCase& tested = GetParam();
    Launch(tested.online);
    Game().AddScore(2500);
    Tap(*Game().btnPause);
    RunSeconds(kPopupSeconds);
    Tap(*PauseButtons().btnRestart);
    const int startsBefore = gameStarts;
    RunSeconds(0.25);
    EXPECT_EQ(FullScreenAd::OpenOverlay() != nullptr, tested.online);
    switch (tested.then) {
        case Then::Escape:
            PressEscape();
            break;
        case Then::Resume:
            Tap(*PauseButtons().btnBack);
            break;
        case Then::RestartAgain:
            Tap(*PauseButtons().btnRestart);
            break;
    }
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "the old game stays frozen";
    EXPECT_TRUE(IsOpen(Pause()));
    EXPECT_EQ(Game().CurrnetScore(), 2500);

    // The new game a second (and a frame) after the press, counted from the end of its tap.
    const int frames = FramesUntil([] { return Game().CurrnetScore() == 0; }, 120);
    EXPECT_NEAR((frames + 15 + 2) * kFrame, 1.0 + kFrame, 2.5 * kFrame);
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_FALSE(IsOpen(Pause()));
    RunSeconds(2.0);
    EXPECT_EQ(gameStarts - startsBefore, 1) << "one press, one new game";
    EXPECT_EQ(Time::TimeScale(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(FlowSeams, PendingRestart,
                         testing::Values(PendingCase{"EscapeUnderTheAd", true, Then::Escape},
                                         PendingCase{"ResumeWithNoAd", false, Then::Resume},
                                         PendingCase{"RestartAgainWithNoAd", false,
                                                     Then::RestartAgain}),
                         [](const testing::TestParamInfo<PendingCase>& tested) {
                             return std::string(tested.param.what);
                         });

}  // namespace
