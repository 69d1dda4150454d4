/*
 * Takes the authored main scene through its pause and game-over popups and checks when each opens,
 * what it shows, how it releases time and how a new game closes it. Tests run past the opening,
 * act through button taps or direct calls on the managers, then step frames and read the scene.
 * Frames are counted because popups, ads and the camera shake go on while the time scale is zero.
 * Ads, reachability and time scale are shared by all tests, so the fixture sets up the first two
 * and its destructor resets all three.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "Backend/VAdmobManager.h"
#include "Scripts/GameManager.h"
#include "Scripts/UI/GameoverMenu.h"
#include "Scripts/UI/PauseMenu.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Manager/VSoundManager.h"
#include "scene/MainScene.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::SceneObject;
using engine::Time;
using sdk::ads::FullScreenAd;
using sdk::ads::MobileAds;
using sdk::network::Reachability;
using sdk::network::ReachabilityKind;
using VT::MANAGER::VAdmobManager;

namespace {

// One 1/60 s frame of the headless backend.
constexpr double kFrame = 1.0 / 60.0;
// The opening (1 s) and the first ball (0.5 s later): the game is under way, ads loaded.
constexpr int kLaunchFrames = 92;

// A returning player's launch of the authored main scene, online, with taps through the real
// pointer path onto the popups' own rects.
class Screens : public testing_support::EngineFixture {
protected:
    // The ads, the network and the guide preference are set before the scene loads, so that its
    // start already finds them in place.
    Screens() {
        MobileAds::Reset();
        Reachability::Force(ReachabilityKind::LocalArea);
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
    }
    ~Screens() override {
        MobileAds::Reset();
        Reachability::ClearForced();
        // Many tests end with the game frozen, and the time scale would otherwise stay at zero for
        // the next one.
        Time::SetTimeScale(1.0f);
    }

    static GameManager& Game() { return GameManager::Instance(); }
    static PauseMenu& Pause() {
        return *dynamic_cast<PauseMenu*>(UIManager::Instance().pauseMenu.Get());
    }
    static GameoverMenu& Gameover() {
        return *dynamic_cast<GameoverMenu*>(UIManager::Instance().gameOverMenu.Get());
    }
    static SceneObject& Panel(VT::UI::VPopupBase& popup) {
        return popup.rectPopup->GetSceneObject();
    }
    static SceneObject& Backdrop(VT::UI::VPopupBase& popup) {
        return popup.background->GetSceneObject();
    }
    static bool IsClosed(VT::UI::VPopupBase& popup) {
        // Both parts have to be inactive: a backdrop left behind by a hidden panel still counts as
        // open.
        return !Panel(popup).ActiveSelf() && !Backdrop(popup).ActiveSelf();
    }

    // A press and a release on the middle of `button`, a frame each; the click lands in the
    // second frame.
    void Tap(const VT::BUTTON::VButton& button) {
        const engine::Vector2 at =
            button.GetSceneObject().GetComponent<engine::RectTransform>()->ScreenRect().Center();
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
    void TapPause() { Tap(*Game().btnPause); }

    // Runs frames until `done` holds, up to `limit`; returns how many ran (limit + 1: never).
    template <class Done>
    int FramesUntil(Done done, int limit) {
        // The condition is tested before any frame runs, so 0 means it already held. With a limit
        // of 120 the last test comes after 120 frames, and 121 reports that it never held.
        for (int frames = 0; frames <= limit; ++frames) {
            if (done()) return frames;
            RunFrames(1);
        }
        return limit + 1;
    }

    // The clips the effect players are sounding now.
    static std::vector<std::string> Sounding() {
        std::vector<std::string> clips;
        for (SceneObject* player :
             VT::MANAGER::VSoundManager::Instance().GetSceneObject().Children()) {
            auto* source = player->GetComponent<engine::AudioSource>();
            // The name is tested first, so the source is not touched for children that are not
            // effect players.
            if (player->Name().starts_with("Sfx") && source->IsPlaying())
                clips.push_back(source->clip->Name());
        }
        return clips;
    }
    static bool IsSounding(const std::string& clip) {
        // Kept in a local because begin and end must come from the same vector; two calls to
        // Sounding() would give two.
        const std::vector<std::string> clips = Sounding();
        return std::find(clips.begin(), clips.end(), clip) != clips.end();
    }
};

// ---- pause popup ----

TEST_F(Screens, ThePauseButtonFreezesTheGameAndSpringsThePanelInWhileFrozen) {
    // 92 frames are about 1.53 s, just past the opening (1 s) and the first ball (0.5 s later).
    RunFrames(kLaunchFrames);
    ASSERT_TRUE(IsClosed(Pause())) << "closed from the start";
    // Makes sure that the click heard below comes from the tap.
    ASSERT_FALSE(IsSounding("sounds/click"));

    TapPause();
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_TRUE(IsSounding("sounds/click"));
    EXPECT_TRUE(Panel(Pause()).ActiveSelf());
    EXPECT_TRUE(Backdrop(Pause()).ActiveSelf());
    const float scaleAtOpen = Panel(Pause()).GetTransform().LocalScale().x;
    EXPECT_GT(scaleAtOpen, 0.0f);
    EXPECT_LT(scaleAtOpen, 0.5f) << "the spring has only just begun";

    // Scaled time stands still here, so any growth of the panel has to come from the unscaled
    // clock.
    RunSeconds(0.1);
    EXPECT_GT(Panel(Pause()).GetTransform().LocalScale().x, scaleAtOpen)
        << "real time moves the spring although the game is frozen";
    RunSeconds(VT::UI::VPopupBase::ANIM_DURATION);
    EXPECT_FLOAT_EQ(Panel(Pause()).GetTransform().LocalScale().x, 1.0f);
    EXPECT_FLOAT_EQ(Pause().background->alpha, 1.0f);
    EXPECT_EQ(Time::TimeScale(), 0.0f);
}

TEST_F(Screens, ResumeReleasesTimeAndClosesThePanelSoThePauseButtonWorksAgain) {
    RunFrames(kLaunchFrames);
    TapPause();
    RunSeconds(VT::UI::VPopupBase::ANIM_DURATION);

    Tap(*Pause().btnBack);
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_TRUE(Panel(Pause()).ActiveSelf()) << "it shrinks away, not at once";
    RunSeconds(VT::UI::VPopupBase::ANIM_DURATION);
    EXPECT_TRUE(IsClosed(Pause()));

    // This tap goes through UI routing, so a part of the closed popup still catching the pointer
    // would make it miss.
    TapPause();
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "nothing left over the pause button";
    EXPECT_TRUE(Panel(Pause()).ActiveSelf());
}

TEST_F(Screens, QuitAsksTheApplicationToClose) {
    RunFrames(kLaunchFrames);
    TapPause();
    RunSeconds(VT::UI::VPopupBase::ANIM_DURATION);
    // Checked first so that the request can be put down to the button. The flag is a request; the
    // test's engine is still there to be read afterwards.
    ASSERT_FALSE(GetEngine().ShouldQuit());
    Tap(*Pause().btnQuit);
    EXPECT_TRUE(GetEngine().ShouldQuit());
}

struct RestartCase {
    const char* what;
    int score;
    bool showAd;
    // Counting starts after both frames of Tap(), so 0 means that the new game began in the frame
    // of the click.
    int framesToNewGame;  // after the click's frame
    bool adShows;
};
// GoogleTest finds this by its name and argument types and uses it to describe a failing case.
void PrintTo(const RestartCase& tested, std::ostream* out) {
    *out << tested.what;
}

class PauseRestart : public Screens, public testing::WithParamInterface<RestartCase> {};

// The score falling back to 0 marks the new game, which works because every case adds points
// first. Until that frame the popup must stay up and time must stand still; from it on, time runs
// and the popup is gone.
TEST_P(PauseRestart, StartsANewGameAtTheRightMomentAndClosesThePopupAtOnce) {
    const RestartCase& tested = GetParam();
    RunFrames(kLaunchFrames);
    VAdmobManager& ads = VAdmobManager::Instance();
    ASSERT_TRUE(ads.FrontAd() != nullptr && ads.FrontAd()->CanShowAd()) << "loaded by now";
    ads.SetShowAd(tested.showAd);
    Game().AddScore(tested.score);
    TapPause();
    RunSeconds(VT::UI::VPopupBase::ANIM_DURATION);

    Tap(*Pause().btnRestart);
    bool frozenUntilThen = true;
    const int frames = FramesUntil(
        [&] {
            // Tested before the frozen check, because the restart's own frame has already released
            // time and closed the panel.
            if (Game().CurrnetScore() == 0) return true;
            // Once false it stays false, so a single running frame during the wait is enough to
            // fail the test.
            frozenUntilThen =
                frozenUntilThen && Time::TimeScale() == 0.0f && Panel(Pause()).ActiveSelf();
            return false;
        },
        120);
    // One frame of slack either way: the interstitial case passes at 59 to 61 frames, and a
    // restart that never comes gives 121.
    EXPECT_NEAR(frames, tested.framesToNewGame, 1);
    EXPECT_TRUE(frozenUntilThen) << "the popup stays up and the game frozen until the restart";
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_TRUE(IsClosed(Pause())) << "closed at once, in the restart's frame";
    // Works in both directions: the overlay must be open where an ad is due and absent where it is
    // not.
    EXPECT_EQ(FullScreenAd::OpenOverlay() != nullptr, tested.adShows);
    EXPECT_EQ(Game().txtCurrnetScore->text, "0");

    // A reset leaves the popup's own pointer blocking on; with nothing shown it must not
    // keep the pause button from the next tap. The player closes the ad first.
    if (SceneObject* ad = FullScreenAd::OpenOverlay()) ad->GetScene().Destroy(*ad);
    RunFrames(1);
    TapPause();
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_TRUE(Panel(Pause()).ActiveSelf());
}

// The scores sit on either side of the limit: 2000 still restarts at once, 2001 is the first to
// take the ad path. With ads off, the same 2001 restarts without the second's wait.
INSTANTIATE_TEST_SUITE_P(
    Screens, PauseRestart,
    testing::Values(RestartCase{"2000 points: at once, no ad", 2000, true, 0, false},
                    RestartCase{"2001 points: the interstitial, then a second later", 2001, true,
                                60, true},
                    RestartCase{"2001 points, ads off: a frame later", 2001, false, 1, false}),
    [](const testing::TestParamInfo<RestartCase>& param) {
        return "Case" + std::to_string(param.index);
    });

// ---- game over ----

TEST_F(Screens, GameOverShakesTheCameraWhileFrozenAndPutsItBack) {
    RunFrames(kLaunchFrames);
    engine::Transform& camera = engine::Camera::Main()->GetTransform();
    const engine::Vector3 start = camera.LocalPosition();

    Game().GameOver();
    float farthest = 0.0f;
    // Thirty frames are half a second. The largest distance is kept, since a shaking camera may
    // pass close to its start in any single frame.
    for (int frame = 0; frame < 30; ++frame) {
        RunFrames(1);
        ASSERT_EQ(Time::TimeScale(), 0.0f);
        farthest = std::max(farthest, engine::Vector3::Distance(camera.LocalPosition(), start));
    }
    EXPECT_GT(farthest, 0.1f) << "it shook in real time";
    // Up to 0.5 on each of three axes puts the farthest corner at 0.5 times the root of 3, about
    // 0.866; the small extra absorbs rounding.
    EXPECT_LE(farthest, 0.5f * std::sqrt(3.0f) + 1e-4f) << "within its strength on each axis";
    // Two more frames let the shake end and put the camera back before its position is compared.
    RunFrames(2);
    EXPECT_NEAR(engine::Vector3::Distance(camera.LocalPosition(), start), 0.0f, 1e-5f);
}

struct OpenCase {
    const char* what;
    bool showAd;
    double seconds;
};
void PrintTo(const OpenCase& tested, std::ostream* out) {
    *out << tested.what;
}

class GameoverOpens : public Screens, public testing::WithParamInterface<OpenCase> {};

TEST_P(GameoverOpens, AfterTheAdsSequenceInRealTime) {
    const OpenCase& tested = GetParam();
    RunFrames(kLaunchFrames);
    VAdmobManager::Instance().SetShowAd(tested.showAd);
    Game().GameOver();
    // The limit of 240 frames is 4 s, a second beyond the slower case, so a late popup is still
    // measured and reported as a time.
    const int frames = FramesUntil([&] { return Panel(Gameover()).ActiveSelf(); }, 240);
    // The tolerance is one and a half frames, 0.025 s: with ads on, 180 frames give exactly 3.0 s.
    EXPECT_NEAR(frames * kFrame, tested.seconds, 1.5 * kFrame);
    EXPECT_TRUE(IsClosed(Pause()));
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    // With ads on, the overlay is still open when the popup appears, as nothing in the test closes
    // it.
    EXPECT_EQ(FullScreenAd::OpenOverlay() != nullptr, tested.showAd);
}

INSTANTIATE_TEST_SUITE_P(Screens, GameoverOpens,
                         testing::Values(OpenCase{"ads on: 2 s, the ad, 1 s", true, 3.0},
                                         OpenCase{"ads off: 2 s", false, 2.0}),
                         [](const testing::TestParamInfo<OpenCase>& param) {
                             return "Case" + std::to_string(param.index);
                         });

struct BestCase {
    const char* what;
    int storedBest;  // < 0: nothing stored, a fresh installation
    int score;
    bool marker;
    const char* scoreText;
    const char* bestText;
};
void PrintTo(const BestCase& tested, std::ostream* out) {
    *out << tested.what;
}

class NewBest : public Screens, public testing::WithParamInterface<BestCase> {};

TEST_P(NewBest, ThePopupShowsBothScoresAndTheMarkerWhenTheBestIsMet) {
    const BestCase& tested = GetParam();
    RunFrames(kLaunchFrames);
    VAdmobManager::Instance().SetShowAd(false);
    // Skipped for a negative value, so that the fresh installation case runs with no best score
    // written by the test.
    if (tested.storedBest >= 0) UserPrefs::BestScore(tested.storedBest);
    Game().AddScore(tested.score);
    // Not the authored "0": the popup must write both.
    Gameover().txtCurrnetScore->SetText("stale");
    Gameover().txtBestScore->SetText("stale");

    Game().GameOver();
    // With ads off the popup opens after 2 s; the extra frame covers the step in which it does.
    // The spring is not waited for, as the texts and the marker must be right from the start.
    RunSeconds(2.0 + kFrame);
    ASSERT_TRUE(Panel(Gameover()).ActiveSelf());
    EXPECT_EQ(Gameover().txtCurrnetScore->text, tested.scoreText);
    EXPECT_EQ(Gameover().txtBestScore->text, tested.bestText);
    EXPECT_EQ(Gameover().newScore->ActiveSelf(), tested.marker);
}

// The marker appears when the score reaches the best, not just when it passes it: 800 against 800
// shows it, 500 against 800 leaves it off and keeps 800 as the best. With nothing stored, even 0
// counts.
INSTANTIATE_TEST_SUITE_P(
    Screens, NewBest,
    testing::Values(BestCase{"above the best", 500, 800, true, "800", "800"},
                    BestCase{"equal to the best", 800, 800, true, "800", "800"},
                    BestCase{"below the best", 800, 500, false, "500", "800"},
                    BestCase{"0 on a fresh installation", -1, 0, true, "0", "0"}),
    [](const testing::TestParamInfo<BestCase>& param) {
        return "Case" + std::to_string(param.index);
    });

TEST_F(Screens, PlayAgainStartsANewGameAndTheLastMarkerDoesNotLinger) {
    RunFrames(kLaunchFrames);
    VAdmobManager::Instance().SetShowAd(false);
    Game().AddScore(300);
    Game().GameOver();
    // Waits for the spring as well, so that the button has its full size and place when its rect
    // is tapped.
    RunSeconds(2.0 + VT::UI::VPopupBase::ANIM_DURATION + kFrame);
    ASSERT_TRUE(Gameover().newScore->ActiveSelf()) << "300 is a new best";

    Tap(*Gameover().btnRestart);
    EXPECT_TRUE(IsClosed(Gameover())) << "closed at once, no shrinking";
    EXPECT_FALSE(Game().IsGameOver());
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_EQ(Game().CurrnetScore(), 0);

    RunSeconds(1.0);
    // Lower than the 300 of the first game, so the marker shown then has to be switched off while
    // the best score stays at 300.
    Game().AddScore(100);
    Game().GameOver();
    RunSeconds(2.0 + kFrame);
    ASSERT_TRUE(Panel(Gameover()).ActiveSelf());
    EXPECT_EQ(Gameover().txtCurrnetScore->text, "100");
    EXPECT_EQ(Gameover().txtBestScore->text, "300");
    EXPECT_FALSE(Gameover().newScore->ActiveSelf());
}

TEST_F(Screens, AStartOfAGameClosesBothPopupsWithinTheSameCall) {
    RunFrames(kLaunchFrames);
    // Both popups are opened directly, an overlap that the buttons would not easily give, to show
    // that one restart closes the two together.
    UIManager::Instance().OpenPauseMenu();
    UIManager::Instance().OpenGameOverMenu();
    RunFrames(5);  // mid-spring
    Game().Restart();
    // No frame runs between the restart and these checks, so a popup that closed by animation or
    // in a later update would fail.
    EXPECT_TRUE(IsClosed(Pause()));
    EXPECT_TRUE(IsClosed(Gameover()));
    // A full animation length gives any spring still running the time to show itself.
    RunSeconds(VT::UI::VPopupBase::ANIM_DURATION);
    EXPECT_TRUE(IsClosed(Pause())) << "the interrupted springs do not bring them back";
    EXPECT_TRUE(IsClosed(Gameover()));
}

// ---- leaving the scene ----

TEST_F(Screens, UnloadingTheSceneLeavesNoGameManagerBehind) {
    RunFrames(kLaunchFrames);
    // Loading an empty scene replaces the main one; the frame after it lets the change take
    // effect.
    GetEngine().LoadScene([](engine::Scene&) {});
    RunFrames(1);
    // Searched for in the scene because Game() returns a reference, which cannot express that
    // there is none.
    EXPECT_EQ(GetScene().FindFirst<GameManager>(), nullptr);
    // Stricter than the line above: no object of any kind may be carried over or created during
    // the unload.
    EXPECT_EQ(GetScene().ObjectCount(), 0u);
}

}  // namespace
