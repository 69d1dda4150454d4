/*
 * Plays the main scene and checks how focus loss, Escape and stored preferences reach the pause
 * popup, the time scale, the effect players and the aim line. A test about start-up writes the
 * preference first and launches afterwards; a test about a toggle launches, opens the popup with
 * Escape, waits for it and taps. Results are read from the live scene objects as well as from the
 * stored value.
 */
#include "Scripts/UI/PlayerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Application.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "framework/Button/VToggle.h"
#include "framework/Manager/VSoundManager.h"
#include "scene/MainScene.h"
#include "support/MainSceneFixture.h"

namespace {

using engine::SceneObject;
using engine::Time;

class Settings : public main_scene_testing::MainSceneFixture {
protected:
    // Focus is static state of the application, so a test that stops while unfocused would hand
    // that on to the next one.
    ~Settings() override { engine::Application::SetFocused(true); }

    bool PauseOpen() { return Find("Pause Menu").FindChild("Panel")->ActiveSelf(); }
    // The effect players' mute switches.
    std::vector<bool> EffectsMuted() {
        std::vector<bool> muted;
        for (SceneObject* player :
             VT::MANAGER::VSoundManager::Instance().GetSceneObject().Children())
            if (player->Name().starts_with("Sfx"))
                muted.push_back(player->GetComponent<engine::AudioSource>()->mute);
        return muted;
    }
    static bool All(const std::vector<bool>& values, bool value) {
        for (bool v : values)
            if (v != value) return false;
        // An empty list counts as a failure: without this, finding no effect players would satisfy
        // both the muted and the unmuted check.
        return !values.empty();
    }
};

TEST_F(Settings, LosingFocusPausesARunningGameAndNothingResumesByItself) {
    Launch();
    engine::Application::SetFocused(false);
    RunFrames(2);
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_TRUE(PauseOpen());
    engine::Application::SetFocused(true);
    RunSeconds(1.0);
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "coming back leaves the game paused";
    EXPECT_TRUE(PauseOpen());
}

TEST_F(Settings, FocusLossDuringTheOpeningOrAfterAGameOverPausesNothing) {
    UserPrefs::GuideShowed(true);
    // Loaded here instead of through Launch(), so that focus can be lost five frames in, before
    // the first game has begun.
    GetEngine().LoadScene(scene::MainScene::Build);
    RunFrames(5);  // the opening
    engine::Application::SetFocused(false);
    RunFrames(2);
    engine::Application::SetFocused(true);
    RunSeconds(1.2);
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_FALSE(PauseOpen());

    GameManager::Instance().GameOver();
    RunFrames(2);
    engine::Application::SetFocused(false);
    RunFrames(2);
    // A game over freezes time by itself, so the time scale could not tell a pause here; the
    // popup's state can.
    EXPECT_FALSE(PauseOpen()) << "a game over is not paused over";
}

TEST_F(Settings, EscapeOpensThePausePopupAndActsAsItsBackButton) {
    Launch();
    PressKey(engine::KeyCode::Escape);
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_TRUE(PauseOpen());
    RunSeconds(0.5);
    PressKey(engine::KeyCode::Escape);
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    // Time is released on the key press, but the panel stays active until its closing animation
    // has run.
    RunSeconds(0.5);
    EXPECT_FALSE(PauseOpen());
}

TEST_F(Settings, TheSoundToggleIsStoredAppliedAndSurvivesARelaunch) {
    Launch();
    ASSERT_TRUE(All(EffectsMuted(), false));
    PressKey(engine::KeyCode::Escape);
    RunSeconds(0.5);
    Tap("Sound Toggle");
    EXPECT_TRUE(UserPrefs::MuteSfx());
    EXPECT_TRUE(All(EffectsMuted(), true));

    Relaunch();
    Launch();
    EXPECT_TRUE(All(EffectsMuted(), true)) << "the stored choice goes over the first-start unmute";
    EXPECT_FALSE(Find("Sound Toggle").GetComponent<VToggle>()->IsOn());
}

TEST_F(Settings, StoredVolumesAreAppliedAtTheFirstStart) {
    UserPrefs::SfxVolume(0.25f);
    Launch();
    for (SceneObject* player : VT::MANAGER::VSoundManager::Instance().GetSceneObject().Children()) {
        if (player->Name().starts_with("Sfx")) {
            EXPECT_FLOAT_EQ(player->GetComponent<engine::AudioSource>()->volume, 0.25f);
        }
    }
}

TEST_F(Settings, TheAimLineFollowsTheStoredSwitchAndItsToggle) {
    UserPrefs::EnableGuideLine(false);
    Launch();
    // The same renderer is checked before and after the tap, so the toggle has to switch this one
    // on.
    auto* line =
        BallManager::Instance()->guideLine.Get()->GetComponentInChildren<engine::SpriteRenderer>(
            true);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->Enabled());
    PressKey(engine::KeyCode::Escape);
    RunSeconds(0.5);
    Tap("Aim Line Toggle");
    EXPECT_TRUE(UserPrefs::EnableGuideLine());
    EXPECT_TRUE(line->Enabled());
}

}  // namespace
