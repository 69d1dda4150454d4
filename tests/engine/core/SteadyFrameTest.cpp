#include <gtest/gtest.h>

#include "engine/core/Event.h"
#include "engine/core/NextFrame.h"
#include "engine/core/WaitForSeconds.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

namespace {

// Busy in the ways steady play is: per-frame hooks, waits of both kinds, short tasks started
// every frame, an event raised, objects switched on and off as pools do.
class Busy : public engine::Component {
public:
    engine::Event onTick;
    int ticks = 0;
    void Tick() { ++ticks; }

protected:
    void OnStart() override {
        onTick.Subscribe(this, &Busy::Tick);
        StartTask(Waiting());
    }
    void OnUpdate() override {
        onTick.Raise();
        StartTask(OneFrame());
        if (engine::SceneObject* child = GetSceneObject().Child(0))
            child->SetActive(ticks % 2 == 0);
    }

private:
    engine::Task Waiting() {
        for (;;)
            co_await engine::WaitForSeconds(0.1);
    }
    engine::Task OneFrame() { co_await engine::NextFrame(); }
};

class SteadyFrame : public testing_support::EngineFixture {};

TEST_F(SteadyFrame, AllocatesNothingOnceWarm) {
    GetEngine().LoadScene([](engine::Scene& scene) {
        for (int i = 0; i < 50; ++i) {
            engine::SceneObject& object = scene.CreateObject("busy");
            object.AddComponent<Busy>();
            scene.CreateObject("child", &object);
        }
    });
    RunFrames(120);
    long before = testing_support::AllocationCount();
    RunFrames(600);
    EXPECT_EQ(testing_support::AllocationCount() - before, 0)
        << "heap allocations in 600 steady frames";
}

}  // namespace
