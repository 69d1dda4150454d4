// Playing with the keys and with a game controller through the real main scene: the keys press
// the same touch pad the pointer does, and a controller arrives through the window backend as
// keys.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/KeyFocus.h"
#include "framework/UI/VPopupBase.h"
#include "support/MainSceneFixture.h"
#include "support/VirtualController.h"

using engine::Input;
using engine::KeyCode;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class KeyPlay : public main_scene_testing::MainSceneFixture {
protected:
    BallManager& Balls() { return *BallManager::Instance(); }
    BallPrefab* Held() { return Balls().currnentBall.Get(); }
    float HeldX() { return Held()->GetTransform().Position().x; }
    bool GuideShown() { return Balls().guideLine.Get()->ActiveSelf(); }
    float AimLimit() {
        return GameConfig::DragLimitPos - Held()->GetTransform().LocalScale().x * Held()->Radios();
    }
    void WaitForBall() {
        for (int i = 0; i < 120 && Held() == nullptr; ++i)
            RunFrames(1);
        ASSERT_NE(Held(), nullptr);
    }
    // Drops ball after ball, each with one press of `drop` (through `feed`), until the game
    // is over; the container fills within a few dozen balls dropped at one spot.
    template <typename Feed>
    void DropUntilGameOver(Feed feed) {
        GameManager& game = GameManager::Instance();
        for (int i = 0; i < 30000 && !game.IsGameOver(); ++i) {
            if (Held() != nullptr) {
                feed(true);
                RunFrames(1);
                feed(false);
            }
            RunFrames(1);
        }
        ASSERT_TRUE(game.IsGameOver());
    }
    // The game-over popup comes 2 s of real time after the end, 3 s when a full-screen ad has
    // its turn first: frames (each through `step`) until its focus is up, at most 4 s.
    template <typename Step>
    void WaitForGameOverPopup(Step step) {
        auto* popup = Find("Gameover Menu").GetComponent<VT::UI::VPopupBase>();
        ASSERT_NE(popup, nullptr);
        for (int i = 0; i < 240 && (popup->Focus() == nullptr || !popup->Focus()->Enabled() ||
                                    popup->Focus()->Focused() == nullptr);
             ++i)
            step();
        ASSERT_NE(popup->Focus()->Focused(), nullptr) << "no game-over popup 4 s after the end";
    }
};

TEST_F(KeyPlay, ArrowsSteerAtASteadySpeedInAnyFrameRateShiftFasterClampedAsThePointerIs) {
    Launch();
    WaitForBall();
    const float start = HeldX();
    EXPECT_FALSE(GuideShown());

    Input::FeedKey(KeyCode::RightArrow, true);
    RunFrames(30);  // half a second at 60 frames a second
    EXPECT_NEAR(HeldX() - start, 0.5f * Balls().keyAimSpeed, 1e-3f);
    EXPECT_TRUE(GuideShown());
    EXPECT_FLOAT_EQ(Balls().guideLine.Get()->GetTransform().Position().x, HeldX());

    backend_.SetFrameSeconds(1.0 / 20.0);
    float before = HeldX();
    RunFrames(10);  // half a second again, in fewer, longer frames
    EXPECT_NEAR(HeldX() - before, 0.5f * Balls().keyAimSpeed, 1e-3f);
    backend_.SetFrameSeconds(kFrame);

    // Letting go of the arrow keeps the aim (and its guide line) until the drop.
    Input::FeedKey(KeyCode::RightArrow, false);
    Input::FeedKey(KeyCode::A, true);
    Input::FeedKey(KeyCode::LeftShift, true);
    before = HeldX();
    RunFrames(6);
    EXPECT_NEAR(before - HeldX(), 0.1f * Balls().keyAimFastSpeed, 1e-3f);

    RunFrames(180);  // far past the wall
    EXPECT_FLOAT_EQ(HeldX(), -AimLimit());
    Input::FeedKey(KeyCode::A, false);
    Input::FeedKey(KeyCode::LeftShift, false);
    Input::FeedKey(KeyCode::D, true);
    RunFrames(300);
    EXPECT_FLOAT_EQ(HeldX(), AimLimit());
    Input::FeedKey(KeyCode::D, false);
    RunFrames(1);
    EXPECT_TRUE(GuideShown());
}

// Each drop key drops, with or without aiming first; the next ball comes after the same wait
// as after a pointer's drop, and a drop key during that wait is not kept for it.
TEST_F(KeyPlay, SpaceReturnAndDownDropAndTheNextBallWaitsAsAfterAPointerDrop) {
    Launch();
    for (KeyCode drop : {KeyCode::Space, KeyCode::Return, KeyCode::DownArrow}) {
        WaitForBall();
        const int drops = Balls().DropCount();
        PressKey(drop);
        EXPECT_EQ(Balls().DropCount(), drops + 1);
        EXPECT_EQ(Held(), nullptr);
        EXPECT_FALSE(GuideShown());
        PressKey(KeyCode::Space);                             // in the wait: nothing
        RunSeconds(GameConfig::BallSpawnDelay - 6 * kFrame);  // 27 frames after the drop
        EXPECT_EQ(Held(), nullptr);
        RunFrames(4);
        ASSERT_NE(Held(), nullptr);
        EXPECT_EQ(Balls().DropCount(), drops + 1);
    }
}

// A pointer press and a key press do not end one another: the pointer's release leaves a key
// aim as it is, and a drop key leaves a drag alone.
TEST_F(KeyPlay, ThePointerAndTheKeysEachEndOnlyTheirOwnPress) {
    Launch();
    WaitForBall();
    const int drops = Balls().DropCount();
    Input::FeedKey(KeyCode::LeftArrow, true);
    RunFrames(2);
    Down("Touch Pad");
    Up("Touch Pad");
    EXPECT_NE(Held(), nullptr);
    EXPECT_EQ(Balls().DropCount(), drops);
    Input::FeedKey(KeyCode::LeftArrow, false);
    PressKey(KeyCode::Space);
    EXPECT_EQ(Balls().DropCount(), drops + 1);

    WaitForBall();
    Down("Touch Pad");
    PressKey(KeyCode::Return);
    EXPECT_EQ(Balls().DropCount(), drops + 1);
    Up("Touch Pad");
    EXPECT_EQ(Balls().DropCount(), drops + 2);
}

// Escape pauses; Return on the pause popup's RESUME resumes, and the same Return drops nothing.
TEST_F(KeyPlay, ReturnThatResumesFromThePausePopupDoesNotDrop) {
    Launch();
    WaitForBall();
    const int drops = Balls().DropCount();
    PressKey(KeyCode::Escape);
    EXPECT_EQ(engine::Time::TimeScale(), 0.0f);
    RunSeconds(0.5);
    PressKey(KeyCode::Return);
    RunFrames(2);
    EXPECT_EQ(engine::Time::TimeScale(), 1.0f);
    EXPECT_NE(Held(), nullptr);
    EXPECT_EQ(Balls().DropCount(), drops);
    PressKey(KeyCode::Return);
    EXPECT_EQ(Balls().DropCount(), drops + 1);
}

TEST_F(KeyPlay, AWholeGameToItsEndAndARestartWithTheKeyboardAlone) {
    Launch();
    DropUntilGameOver([](bool down) { Input::FeedKey(KeyCode::Space, down); });
    const int drops = Balls().DropCount();
    WaitForGameOverPopup([this] { RunFrames(1); });
    PressKey(KeyCode::Return);  // PLAY AGAIN has the focus
    RunFrames(2);
    EXPECT_FALSE(GameManager::Instance().IsGameOver());
    EXPECT_EQ(GameManager::Instance().CurrnetScore(), 0);
    WaitForBall();
    PressKey(KeyCode::Space);
    EXPECT_EQ(Balls().DropCount(), drops + 1);
}

// Played with a virtual game controller alone.
class ControllerPlay : public KeyPlay {
protected:
    void SetUp() override {
        pad_.Open([this] { RunFrames(1); });
    }
    void Play(int frames) { pad_.Play(frames); }
    void Button(SDL_GameControllerButton button, bool down) { pad_.Button(button, down); }
    void Tap(SDL_GameControllerButton button) { pad_.Tap(button); }

    main_scene_testing::VirtualController pad_;
};

TEST_F(ControllerPlay, TheStickPastItsDeadZoneAimsADropsAndStartPausesAndResumes) {
    Launch();
    WaitForBall();
    const float start = HeldX();
    pad_.Axis(SDL_CONTROLLER_AXIS_LEFTX, -8000);  // in the dead zone
    Play(10);
    EXPECT_EQ(HeldX(), start);
    pad_.Axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    Play(30);
    EXPECT_NEAR(start - HeldX(), 30.0f * kFrame * Balls().keyAimSpeed, 1e-3f);
    EXPECT_TRUE(GuideShown());
    pad_.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    Play(2);
    const float aimed = HeldX();
    Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Play(10);
    EXPECT_GT(HeldX(), aimed);
    Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);

    const int drops = Balls().DropCount();
    Tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(Balls().DropCount(), drops + 1);

    Tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(engine::Time::TimeScale(), 0.0f);
    Play(30);
    Tap(SDL_CONTROLLER_BUTTON_B);  // backs out of the pause popup, as Escape does
    EXPECT_EQ(engine::Time::TimeScale(), 1.0f);
}

TEST_F(ControllerPlay, AWholeGameAndARestartWithTheControllerAlone) {
    Launch();
    WaitForBall();
    DropUntilGameOver([this](bool down) {
        Button(SDL_CONTROLLER_BUTTON_A, down);
        pad_.Window().PollEvents();
    });
    WaitForGameOverPopup([this] { Play(1); });
    Tap(SDL_CONTROLLER_BUTTON_A);  // PLAY AGAIN
    Play(2);
    EXPECT_FALSE(GameManager::Instance().IsGameOver());
    EXPECT_EQ(GameManager::Instance().CurrnetScore(), 0);
}

// Unplugged mid-game, with the stick held over: the game pauses and the stick's arrow is let
// go, so nothing keeps steering once play resumes.
TEST_F(ControllerPlay, UnpluggingItMidGamePausesAndLetsGoOfWhatItHeld) {
    Launch();
    WaitForBall();
    pad_.Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    Play(5);
    ASSERT_TRUE(Input::GetKey(KeyCode::RightArrow));
    pad_.Unplug();
    Play(2);
    EXPECT_EQ(engine::Time::TimeScale(), 0.0f);
    EXPECT_FALSE(Input::GetKey(KeyCode::RightArrow));
    PressKey(KeyCode::Escape);
    RunFrames(2);
    EXPECT_EQ(engine::Time::TimeScale(), 1.0f);

    // Plugged in again, it plays on.
    pad_.Plug();
    const int drops = Balls().DropCount();
    Tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(Balls().DropCount(), drops + 1);
}

}  // namespace
