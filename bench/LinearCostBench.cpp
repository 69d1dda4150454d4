// Ending tasks costs in proportion to the tasks that end, whatever else the scene holds:
// deactivating 500, 2,000 and 8,000 objects that each hold one waiting task, and stopping as
// many tasks one by one through their handles. Only the ending is timed (manual time); the
// counter per_object is the time per object, which stays flat as the scene grows.
// Before timing each round checks that every object is active and its task waits; after, that
// every object is inactive (or every task stopped) and no task is left.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WaitForSeconds.h"

#include "BenchCheck.h"
#include "support/TempDir.h"

namespace {

class Holder : public engine::Component {
public:
    engine::TaskHandle task;

    engine::Task Wait() {
        for (;;)
            co_await engine::WaitForSeconds(1000.0);
    }

protected:
    void OnEnable() override { task = StartTask(Wait()); }
};

struct Board {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine{backend, {dir.Path()}};
    std::vector<Holder*> holders;

    explicit Board(int objects) {
        engine.LoadScene([this, objects](engine::Scene& scene) {
            for (int i = 0; i < objects; ++i)
                holders.push_back(&scene.CreateObject("holder").AddComponent<Holder>());
        });
        engine.RunFrame();
    }
    engine::TaskScheduler& Tasks() { return engine.GetScene().Tasks(); }

    bool AllWaiting() {
        if (Tasks().Count() != holders.size()) return false;
        for (Holder* holder : holders) {
            if (!holder->GetSceneObject().ActiveInHierarchy() || !Tasks().IsRunning(holder->task))
                return false;
        }
        return true;
    }
};

enum class Ending { Deactivate, StopByHandle };

void RunEnding(benchmark::State& state, Ending ending) {
    const int objects = static_cast<int>(state.range(0));
    Board board(objects);
    for (auto _ : state) {
        if (!bench::Require(state, board.AllWaiting(),
                            "not every one of " + std::to_string(objects) +
                                " objects is active with a waiting task"))
            return;
        const auto start = std::chrono::steady_clock::now();
        for (Holder* holder : board.holders) {
            if (ending == Ending::Deactivate)
                holder->GetSceneObject().SetActive(false);
            else
                holder->StopTask(holder->task);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        bool ended = board.Tasks().Count() == 0;
        for (Holder* holder : board.holders) {
            ended = ended && !board.Tasks().IsRunning(holder->task);
            if (ending == Ending::Deactivate)
                ended = ended && !holder->GetSceneObject().ActiveInHierarchy();
        }
        if (!bench::Require(state, ended,
                            ending == Ending::Deactivate
                                ? "an object is still active or a task still waits"
                                : "a task still waits after its stop"))
            return;
        // Back to the state timed: active objects, each with a fresh waiting task.
        for (Holder* holder : board.holders) {
            if (ending == Ending::Deactivate)
                holder->GetSceneObject().SetActive(true);
            else
                holder->task = holder->StartTask(holder->Wait());
        }
        board.engine.RunFrame();
    }
    state.counters["objects"] = objects;
    state.counters["per_object"] = benchmark::Counter(
        objects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DeactivateObjectsWithAWaitingTask(benchmark::State& state) {
    RunEnding(state, Ending::Deactivate);
}
void BM_StopTasksOneByOne(benchmark::State& state) {
    RunEnding(state, Ending::StopByHandle);
}

BENCHMARK(BM_DeactivateObjectsWithAWaitingTask)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StopTasksOneByOne)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
