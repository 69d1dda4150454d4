// A fault in game code in the middle of play: the engine logs it and plays on, and what the
// player stored afterwards is there at the next launch.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Time.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
#include "support/MainSceneFixture.h"

namespace {

using engine::LogLevel;
using engine::SceneObject;

class FailingGameCode : public main_scene_testing::MainSceneFixture {};

TEST_F(FailingGameCode, AThrowingButtonListenerIsLoggedPlayGoesOnAndTheStoreIsSavedAtExit) {
    Launch();
    ASSERT_FALSE(UserPrefs::MuteSfx());
    Find("Pause Button").GetComponent<VT::BUTTON::VButton>()->onClick.AddListener([] {
        throw std::logic_error("listener fault");
    });
    {
        engine::LogCapture log;
        Tap("Pause Button");
        ASSERT_EQ(log.Count(LogLevel::Error), 1u);
        EXPECT_EQ(log.Lines()[0].text,
                  R"("Pause Button" (VButton) OnPointerClick threw: listener fault)");
    }
    EXPECT_EQ(engine::Time::TimeScale(), 0.0f) << "the scene's own listener ran first";
    RunSeconds(0.5);
    Tap("Sound Toggle");
    EXPECT_TRUE(UserPrefs::MuteSfx()) << "the popup still works";

    Relaunch();
    Launch();
    EXPECT_TRUE(UserPrefs::MuteSfx());
    EXPECT_FALSE(Find("Sound Toggle").GetComponent<VToggle>()->IsOn());
}

}  // namespace
