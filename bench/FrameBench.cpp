// One frame of the engine with 1,000 components updating and 1,000 tasks waiting, and the heap
// allocations a steady frame makes (reported as the counter allocs_per_frame; it must be 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/WaitForSeconds.h"

#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

class Ticker : public engine::Component {
public:
    explicit Ticker(double waitSeconds) : waitSeconds_(waitSeconds) {}
    long ticks = 0;

protected:
    void OnStart() override { StartTask(Wait()); }
    void OnUpdate() override { ++ticks; }

private:
    engine::Task Wait() {
        for (;;) {
            co_await engine::WaitForSeconds(waitSeconds_);
            ++ticks;
        }
    }
    double waitSeconds_;
};

void BM_FrameWith1000ComponentsAnd1000WaitingTasks(benchmark::State& state) {
    testing_support::TempDir dir;
    {
        engine::HeadlessBackend backend;
        engine::Engine engine(backend, {dir.Path()});
        engine.LoadScene([](engine::Scene& scene) {
            for (int i = 0; i < 1000; ++i) {
                // Waits of 0.1 s to 1 s: a few dozen tasks resume in any one frame.
                scene.CreateObject("ticker").AddComponent<Ticker>(0.1 + (i % 10) * 0.1);
            }
        });
        for (int i = 0; i < 120; ++i)
            engine.RunFrame();  // warm up: starts, first waits

        long before = testing_support::AllocationCount();
        for (auto _ : state)
            engine.RunFrame();
        long made = testing_support::AllocationCount() - before;
        state.counters["allocs_per_frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
        state.counters["components"] = 1000;
        state.counters["tasks"] = static_cast<double>(engine.GetScene().Tasks().Count());
    }
}
BENCHMARK(BM_FrameWith1000ComponentsAnd1000WaitingTasks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
