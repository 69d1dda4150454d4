#include "Scripts/UI/FirstTimeGuide.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Scripts/BallManager.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "scene/MainScene.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::SceneObject;
using engine::Time;

namespace {

// The opening's second, after which the first game of the run starts.
constexpr int kOpeningFrames = 61;

// The authored main scene on a fresh installation: the first run shows the guide.
class FirstRun : public testing_support::EngineFixture {
protected:
    // The network is forced off before the scene loads, so no interstitial is loaded to get
    // between the test and the guide. GuideShowed is left unset, which is what makes this a first
    // run.
    FirstRun() {
        sdk::ads::MobileAds::Reset();
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::NotReachable);
        GetEngine().LoadScene(scene::MainScene::Build);
    }
    ~FirstRun() override {
        sdk::ads::MobileAds::Reset();
        sdk::network::Reachability::ClearForced();
        Time::SetTimeScale(1.0f);
    }

    static FirstTimeGuide& Guide() { return *GameManager::Instance().guide.Get(); }
    // Looked up through GameManager at each call, so it finds the new scene's guide after a
    // Relaunch() instead of keeping a reference to the old one.
    static SceneObject& Overlay() { return Guide().GetSceneObject(); }
    static float HandX() { return Guide().guideHand->anchoredPosition.x; }
};

TEST_F(FirstRun, TheGuideShowsOnTheFirstRunOnlyAndAgainOnceThePrefsAreCleared) {
    EXPECT_FALSE(Overlay().ActiveSelf()) << "hidden behind the opening";
    RunFrames(kOpeningFrames);
    EXPECT_TRUE(Overlay().ActiveSelf());
    EXPECT_TRUE(UserPrefs::GuideShowed());

    // The stored prefs outlive a relaunch, so the flag asserted above is what keeps the guide
    // hidden this time. Two seconds is well past the one-second opening at which it would have
    // appeared.
    Relaunch();
    GetEngine().LoadScene(scene::MainScene::Build);
    RunSeconds(2.0);
    EXPECT_FALSE(Overlay().ActiveSelf()) << "a returning player";

    // Cleared before the relaunch, so the new scene finds no flag when its first game starts.
    UserPrefs::ResetAll();
    Relaunch();
    GetEngine().LoadScene(scene::MainScene::Build);
    RunFrames(kOpeningFrames);
    EXPECT_TRUE(Overlay().ActiveSelf());
}

TEST_F(FirstRun, ATapMidFadeDismissesItAtOnceWithoutDroppingABall) {
    RunFrames(kOpeningFrames);
    ASSERT_TRUE(Overlay().ActiveSelf());
    RunSeconds(0.5);  // the first ball is held now, the hand still fading in
    ASSERT_NE(BallManager::Instance()->currnentBall.Get(), nullptr);
    ASSERT_LT(Guide().guideHand->GetSceneObject().GetComponent<engine::Image>()->color.a, 1.0f);

    const engine::Vector2 at =
        Overlay().GetComponent<engine::RectTransform>()->ScreenRect().Center();
    // Press and release each get a frame of their own, so both reach the pointer path as separate
    // events. Either one leaking through to the ball area could drop the held ball.
    engine::Input::FeedPointerButton(0, true, at);
    RunFrames(1);
    engine::Input::FeedPointerButton(0, false, at);
    RunFrames(1);
    EXPECT_FALSE(Overlay().ActiveSelf());
    EXPECT_EQ(BallManager::Instance()->DropCount(), 0) << "the overlay took the tap";
}

TEST_F(FirstRun, TheHandStandsStillWhilePausedAndSwingsOnFromWhereItStopped) {
    RunFrames(kOpeningFrames);
    RunSeconds(2.0);  // faded in, rested, half way through the first swing
    const float authoredX = 0.0f;
    const float stopped = HandX();
    // The first swing runs from 0 to -kSwingReach and is about half done here. The 10-unit margins
    // at both ends make sure the hand is really moving, so that standing still under the pause
    // means something.
    ASSERT_LT(stopped, authoredX - 10.0f);
    ASSERT_GT(stopped, -FirstTimeGuide::kSwingReach + 10.0f);

    GameManager::Instance().PauseGame();
    // A second is as long as a whole swing, so a hand driven by real time would be far from where
    // it stopped.
    RunSeconds(1.0);
    EXPECT_EQ(HandX(), stopped);

    GameManager::Instance().ResumeGame();
    RunFrames(1);
    const float moved = HandX();
    EXPECT_LT(moved, stopped) << "on toward the left";
    // The fastest a 200-unit ease-in-out-quad swing over 1 s goes is 400 units a second.
    EXPECT_LE(stopped - moved, 400.0f / 60.0f + 1e-3f) << "no leap";
}

// The overlay on its own: an inactive object holding the guide and a hand whose picture and
// x differ from what the guide sets.
class GuideAlone : public testing_support::EngineFixture {
protected:
    // Builds the smallest scene the guide needs and keeps raw pointers into it; the scene owns the
    // objects. The overlay is switched off during the build, so the frame run here passes with it
    // hidden and each test starts the guide by activating it.
    GuideAlone() {
        GetEngine().LoadScene([this](engine::Scene& scene) {
            SceneObject& canvas = scene.CreateObject("Canvas");
            canvas.AddComponent<engine::Canvas>();
            overlay_ = &scene.CreateObject("Guide", &canvas);
            overlay_->AddComponent<engine::RectTransform>();
            SceneObject& hand = scene.CreateObject("Hand", overlay_);
            hand_ = &hand.AddComponent<engine::RectTransform>();
            hand_->anchoredPosition = {kAuthoredX, 40.0f};
            image_ = &hand.AddComponent<engine::Image>();
            image_->sprite = engine::SpriteLibrary::WhiteSquare();
            auto& guide = overlay_->AddComponent<FirstTimeGuide>();
            guide.guideHand = hand_;
            guide.clickedSprite = engine::SpriteLibrary::Hand();
            overlay_->SetActive(false);
        });
        RunFrames(1);
    }
    ~GuideAlone() override { Time::SetTimeScale(1.0f); }

    // Not zero, so the tests can tell the swing's ends, which are the absolute positions
    // -kSwingReach and +kSwingReach, from offsets added to the authored x.
    static constexpr float kAuthoredX = 30.0f;
    SceneObject* overlay_ = nullptr;
    engine::RectTransform* hand_ = nullptr;
    engine::Image* image_ = nullptr;
};

TEST_F(GuideAlone, TheHandStartsBigTransparentAndPressedBeforeAnyTimePasses) {
    Time::SetTimeScale(0.0f);  // the first frame moves nothing: its state is the start
    overlay_->SetActive(true);
    RunFrames(1);
    EXPECT_EQ(image_->sprite, engine::SpriteLibrary::Hand());
    EXPECT_FLOAT_EQ(hand_->GetTransform().LocalScale().x, 1.5f);
    EXPECT_FLOAT_EQ(image_->color.a, 0.0f);
    EXPECT_FLOAT_EQ(hand_->anchoredPosition.x, kAuthoredX);
}

// The game turns the guide on in the middle of a frame (its first game's start): the frame
// that draws it already shows the hand at its start, big and clear, not at full size.
TEST_F(GuideAlone, TheFrameThatTurnsItOnDrawsTheHandAtItsStart) {
    struct TurnOn : engine::Component {
        SceneObject* overlay = nullptr;
        void OnUpdate() override {
            if (overlay != nullptr) overlay->SetActive(true);
            overlay = nullptr;
        }
    };
    GetScene().CreateObject("Game").AddComponent<TurnOn>().overlay = overlay_;
    RunFrames(1);
    ASSERT_TRUE(overlay_->ActiveSelf());
    EXPECT_GT(hand_->GetTransform().LocalScale().x, 1.45f);
    EXPECT_LT(image_->color.a, 0.1f);
}

TEST_F(GuideAlone, TheSwingRunsItsCourseAndTheHandRestsAtTheRight) {
    overlay_->SetActive(true);
    // The timeline from activation: full size and opaque by 1 s, at the authored x until 1.5 s, at
    // the left end at 2.5 s and at the right end at 3.5 s.
    RunSeconds(1.0);
    EXPECT_NEAR(hand_->GetTransform().LocalScale().x, 1.0f, 1e-4f);
    EXPECT_NEAR(image_->color.a, 1.0f, 1e-4f);
    RunSeconds(0.5);
    EXPECT_NEAR(hand_->anchoredPosition.x, kAuthoredX, 1e-3f) << "the rest, then from here";
    RunSeconds(1.0);
    EXPECT_NEAR(hand_->anchoredPosition.x, -FirstTimeGuide::kSwingReach, 1e-3f);
    EXPECT_FLOAT_EQ(hand_->anchoredPosition.y, 40.0f);
    RunSeconds(1.0);
    EXPECT_NEAR(hand_->anchoredPosition.x, FirstTimeGuide::kSwingReach, 1e-3f);

    // 3.5 s have passed, so this runs to 201.0 s. From 1.5 s to 201.5 s there is room for 200
    // one-second swings; the even count ends at the right, and half a second earlier the hand is
    // in mid-swing.
    RunSeconds(201.5 - 3.5 - 0.5);
    EXPECT_GT(std::abs(hand_->anchoredPosition.x - FirstTimeGuide::kSwingReach), 1.0f)
        << "still swinging half a second before the end";
    RunSeconds(0.5);
    EXPECT_NEAR(hand_->anchoredPosition.x, FirstTimeGuide::kSwingReach, 1e-3f);
    // Five seconds is an odd number of swings, so a hand that was still going would now be at the
    // left.
    RunSeconds(5.0);
    EXPECT_NEAR(hand_->anchoredPosition.x, FirstTimeGuide::kSwingReach, 1e-3f) << "at rest";
    EXPECT_EQ(image_->sprite, engine::SpriteLibrary::Hand());
}

}  // namespace
