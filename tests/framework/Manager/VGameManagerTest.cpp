/*
 * Checks that VGameManager raises one event per call, leaves the time scale alone, and starts the
 * game once when the opening is over. Counters subscribed to the events record how often each was
 * raised. The start tests run frame by frame up to the expected frame, with an opening either
 * authored in the scene or made on demand by VOpeningManager::Instance().
 */
#include "framework/Manager/VGameManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "framework/UI/VOpeningManager.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::SceneObject;
using engine::Time;
using VT::MANAGER::VGameManager;
using VT::MANAGER::VOpeningManager;

namespace {

struct Counter {
    int raised = 0;
    void Hit() { ++raised; }
};

class GameManager : public testing_support::EngineFixture {
protected:
    GameManager() {
        GetEngine().LoadScene([this](Scene& scene) {
            manager = &scene.CreateObject("Game").AddComponent<VGameManager>();
        });
    }

    // Points into the loaded scene, so a test that loads another scene has to set it again.
    VGameManager* manager = nullptr;
};

TEST_F(GameManager, EachCallRaisesItsOwnEventAndNoneTouchesTheTimeScale) {
    // Plain functions, not member pointers: g++ 12 with the sanitizers miscompiles a call
    // through a member pointer to a polymorphic class here.
    void (*const calls[])(VGameManager&) = {
        [](VGameManager& m) { m.StartGame(); }, [](VGameManager& m) { m.PauseGame(); },
        [](VGameManager& m) { m.ResumeGame(); }, [](VGameManager& m) { m.EndGame(); }};
    engine::Event* const events[] = {&manager->onGameStart, &manager->onGamePause,
                                     &manager->onGameResume, &manager->onGameEnd};
    // A value other than 0 and 1 shows up both a pause that freezes time and a resume that resets
    // it.
    Time::SetTimeScale(0.75f);
    manager->PauseGame();  // no subscriber yet
    EXPECT_EQ(Time::TimeScale(), 0.75f);

    std::array<Counter, 4> counters;
    for (std::size_t i = 0; i < counters.size(); ++i)
        events[i]->Subscribe(&counters[i], &Counter::Hit);
    for (std::size_t call = 0; call < std::size(calls); ++call) {
        calls[call](*manager);
        for (std::size_t i = 0; i < counters.size(); ++i) {
            // calls and events share one order, so after call 1, the pause, counters 0 and 1 stand
            // at 1 and the others at 0. Earlier counters must not rise again.
            EXPECT_EQ(counters[i].raised, i <= call ? 1 : 0) << "after call " << call;
        }
        EXPECT_EQ(Time::TimeScale(), 0.75f) << "after call " << call;
    }
}

struct OpeningCase {
    const char* what;
    bool openingInScene;  // else Instance() makes a bare one at the game manager's start
    float timeScale;
    std::uint64_t startFrame;
};

class GameStart : public GameManager, public testing::WithParamInterface<OpeningCase> {};

TEST_P(GameStart, TheGameStartsOnceWhenTheOpeningEnds) {
    const OpeningCase& c = GetParam();
    engine::Ref<SceneObject> bg;
    if (c.openingInScene) {
        GetEngine().LoadScene([&](Scene& scene) {
            // Replaces the pointer from the fixture's constructor, whose scene is gone once this
            // one is loaded.
            manager = &scene.CreateObject("Game").AddComponent<VGameManager>();
            auto& opening = scene.CreateObject("Opening").AddComponent<VOpeningManager>();
            bg = opening.bg = &scene.CreateObject("Bg");
            // Hidden at first, so finding it active after the first frame proves that the opening
            // showed it.
            bg->SetActive(false);
        });
    }
    Counter started;
    manager->onGameStart.Subscribe(&started, &Counter::Hit);
    Time::SetTimeScale(c.timeScale);

    RunFrames(1);
    if (!c.openingInScene) {
        // An object with this name shows that Instance() had to make the opening, since it names
        // what it makes after the type.
        EXPECT_NE(GetScene().Find("VOpeningManager"), nullptr) << c.what;
    } else {
        EXPECT_TRUE(bg->ActiveSelf()) << c.what;
    }
    // Stops one frame short of the start, at frame 60 for a start in frame 61, so that the checks
    // on either side of the next frame pin down the exact frame.
    while (Time::FrameCount() < c.startFrame - 1)
        RunFrames(1);
    EXPECT_EQ(started.raised, 0) << c.what;
    RunFrames(1);
    EXPECT_EQ(started.raised, 1) << c.what;
    if (c.openingInScene) {
        EXPECT_FALSE(bg->ActiveSelf()) << c.what;
    }
    // 180 frames are 3 s at full speed and 1.5 s at half speed, both longer than the one-second
    // wait, so a repeated start would be counted.
    RunFrames(180);
    EXPECT_EQ(started.raised, 1) << c.what;
}

// The wait starts in frame 1 (1/60 s of scaled time in), so one more second ends in frame 61.
INSTANTIATE_TEST_SUITE_P(GameManager, GameStart,
                         testing::Values(OpeningCase{"opening made by Instance", false, 1.0f, 61},
                                         OpeningCase{"opening in the scene", true, 1.0f, 61},
                                         OpeningCase{"half speed takes twice the frames", true,
                                                     0.5f, 121}));

}  // namespace
