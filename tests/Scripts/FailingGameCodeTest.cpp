// A fault in game code in the middle of play: the engine logs it and plays on, and what the
// player stored afterwards is there at the next launch.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
#include "scene/MainScene.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

namespace {

using engine::LogLevel;
using engine::SceneObject;

// The main scene as a returning player launches it, offline (no ads over the popups).
class FailingGameCode : public testing_support::EngineFixture {
protected:
    FailingGameCode() {
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::NotReachable);
    }
    ~FailingGameCode() override {
        sdk::network::Reachability::ClearForced();
        engine::Time::SetTimeScale(1.0f);
    }

    void Launch() {
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
        RunSeconds(1.2);  // through the opening into the first game
    }
    SceneObject& Find(const char* name) {
        for (SceneObject* root : GetScene().Roots()) {
            if (root->Name() == name) return *root;
            if (SceneObject* found = root->FindChild(name)) return *found;
        }
        ADD_FAILURE() << name;
        return *GetScene().Roots().front();
    }
    // Through the real pointer path onto the element's own rect.
    void Tap(const char* name) {
        const auto at = Find(name).GetComponent<engine::RectTransform>()->ScreenRect().Center();
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
};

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
