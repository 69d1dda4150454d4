/*
 * Pins the order in which one engine frame calls module hooks, component hooks and resumed tasks:
 * each of them appends a word to one shared journal, and the tests compare the whole list. The
 * journal is a namespace-level variable that outlives a single test, so it has to be cleared after
 * the set-up and before the frames under check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/NextFrame.h"
#include "engine/core/Time.h"
#include "support/EngineFixture.h"

using testing::ElementsAre;

namespace {

std::vector<std::string> journal;

class StageRecorder : public engine::EngineModule {
public:
    void OnInput() override { journal.push_back("input"); }
    void OnFixedStep() override { journal.push_back("physics"); }
    void OnTweens() override { journal.push_back("tweens"); }
    void OnRender() override { journal.push_back("render"); }
};

class FrameActor : public engine::Component {
protected:
    void OnStart() override {
        journal.push_back("start");
        StartTask(Resume());
    }
    void OnUpdate() override { journal.push_back("update"); }
    void OnLateUpdate() override {
        journal.push_back("late");
        // Removes the component from inside its own late hook. The expected list has "destroy"
        // after "late" and before "render", so the removal is carried out in the same frame, ahead
        // of drawing.
        GetSceneObject().GetScene().Destroy(*this);
    }
    void OnDestroy() override { journal.push_back("destroy"); }

private:
    engine::Task Resume() {
        co_await engine::NextFrame();
        journal.push_back("task");
    }
};

class FrameOrder : public testing_support::EngineFixture {};

TEST_F(FrameOrder, StagesRunInTheirFixedOrder) {
    StageRecorder stages;
    GetEngine().AddModule(stages);
    GetEngine().LoadScene(
        [](engine::Scene& scene) { scene.CreateObject("actor").AddComponent<FrameActor>(); });
    journal.clear();
    RunFrames(1);  // the task started in OnStart waits for the next frame
    EXPECT_THAT(journal, ElementsAre("start", "input", "physics", "update", "tweens", "late",
                                     "destroy", "render"));

    journal.clear();
    engine::Time::SetTimeScale(0.0f);
    RunFrames(1);
    EXPECT_THAT(journal, ElementsAre("input", "tweens", "render"))
        << "no physics step at time scale 0; the destroyed actor's task went with it";
    // The module is a local of this test, while the engine belongs to the fixture and lives
    // longer, so it must be taken out before it goes out of scope.
    GetEngine().RemoveModule(stages);
}

class TaskThenLate : public engine::Component {
protected:
    void OnStart() override { StartTask(Loop()); }
    void OnUpdate() override { journal.push_back("update"); }
    void OnLateUpdate() override { journal.push_back("late"); }

private:
    engine::Task Loop() {
        for (;;) {
            co_await engine::NextFrame();
            journal.push_back("task");
        }
    }
};

TEST_F(FrameOrder, TasksResumeBetweenPerFrameAndLateHooks) {
    GetEngine().LoadScene(
        [](engine::Scene& scene) { scene.CreateObject("actor").AddComponent<TaskThenLate>(); });
    // Uses up OnStart and lets the loop reach its first wait, so that the next frame shows the
    // steady order.
    RunFrames(1);
    journal.clear();
    RunFrames(1);
    EXPECT_THAT(journal, ElementsAre("update", "task", "late"));
}

}  // namespace
