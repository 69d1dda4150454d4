/*
 * Checks that destroying a component's object removes its listener from a button's click event,
 * and that clicks then reach the remaining listener without allocating memory. The fixture loads
 * the main scene and runs past its opening; taps are fed as pointer input at the button's centre,
 * so they travel the same route as a player's. The listener count is read after each destruction
 * plus one frame: 2 falls to 1, then to 0.
 */
#include <gtest/gtest.h>

#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "framework/Button/VButton.h"
#include "scene/MainScene.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

namespace {

class Counter : public engine::Component {
public:
    int clicks = 0;
    void Click() { ++clicks; }
};

// The authored main scene, clicked through the real pointer path.
class ButtonListenerLifetime : public testing_support::EngineFixture {
protected:
    ButtonListenerLifetime() {
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
        RunSeconds(1.2);  // through the opening into the first game
    }
    // Runs even when an ASSERT ends the test early, so a game left paused cannot hand a stopped
    // clock to the next test.
    ~ButtonListenerLifetime() override { engine::Time::SetTimeScale(1.0f); }

    VT::BUTTON::VButton& Pause() { return *GameManager::Instance().btnPause; }
    void Tap(VT::BUTTON::VButton& button) {
        const auto at =
            button.GetSceneObject().GetComponent<engine::RectTransform>()->ScreenRect().Center();
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
};

TEST_F(ButtonListenerLifetime,
       TheGameManagersGoingTakesItsButtonListenerAndAClickAllocatesNothing) {
    // Taken while the game manager exists, because Pause() goes through its instance; the button
    // itself outlives the manager.
    VT::BUTTON::VButton& pause = Pause();
    ASSERT_EQ(pause.onClick.ListenerCount(), 1u) << "the game manager's pause";
    Counter& counter = GetScene().CreateObject("Counter").AddComponent<Counter>();
    pause.onClick.AddListener(&counter, &Counter::Click);

    GetScene().Destroy(GameManager::Instance().GetSceneObject());
    RunFrames(1);
    EXPECT_EQ(pause.onClick.ListenerCount(), 1u) << "only the counter's is left";

    engine::LogCapture log;
    Tap(pause);  // warms the click path
    ASSERT_EQ(counter.clicks, 1);
    EXPECT_EQ(engine::Time::TimeScale(), 1.0f) << "nothing paused the game";
    // Read after the warming tap, so first-use allocations stay out; the five taps bring clicks to
    // 6.
    const long before = testing_support::AllocationCount();
    for (int i = 0; i < 5; ++i)
        Tap(pause);
    EXPECT_EQ(testing_support::AllocationCount() - before, 0);
    EXPECT_EQ(counter.clicks, 6);
    EXPECT_EQ(log.Lines().size(), 0u);

    GetScene().Destroy(counter.GetSceneObject());
    RunFrames(1);
    EXPECT_EQ(pause.onClick.ListenerCount(), 0u);
}

}  // namespace
