// One frame of the engine with 1,000 components updating and 1,000 tasks waiting, and the heap
// allocations a steady frame makes (reported as the counter allocs_per_frame; it must be 0).
// Before timing it checks that all 1,000 tasks wait and every component updates once a frame;
// after, that this held in every timed frame and that tasks resumed (resumes_per_frame).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/WaitForSeconds.h"

#include "BenchCheck.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

constexpr int kComponents = 1000;

struct Counts {
    std::int64_t updates = 0;
    std::int64_t resumes = 0;
};

class Ticker : public engine::Component {
public:
    Ticker(double waitSeconds, Counts& counts) : waitSeconds_(waitSeconds), counts_(counts) {}

protected:
    void OnStart() override { StartTask(Wait()); }
    void OnUpdate() override { ++counts_.updates; }

private:
    engine::Task Wait() {
        for (;;) {
            co_await engine::WaitForSeconds(waitSeconds_);
            ++counts_.resumes;
        }
    }
    double waitSeconds_;
    Counts& counts_;
};

void BM_FrameWith1000ComponentsAnd1000WaitingTasks(benchmark::State& state) {
    testing_support::TempDir dir;
    Counts counts;
    engine::HeadlessBackend backend;
    engine::Engine engine(backend, {dir.Path()});
    engine.LoadScene([&counts](engine::Scene& scene) {
        for (int i = 0; i < kComponents; ++i) {
            // Waits of 0.1 s to 1 s: about 50 tasks resume a frame, in bursts.
            scene.CreateObject("ticker").AddComponent<Ticker>(0.1 + (i % 10) * 0.1, counts);
        }
    });
    for (int i = 0; i < 120; ++i)
        engine.RunFrame();  // warm up: starts, first waits

    const auto tasks = [&] { return static_cast<int>(engine.GetScene().Tasks().Count()); };
    const std::int64_t updatesBefore = counts.updates;
    engine.RunFrame();
    if (!bench::Require(state, tasks() == kComponents,
                        std::to_string(tasks()) + " tasks waiting, not 1000") ||
        !bench::Require(state, counts.updates - updatesBefore == kComponents,
                        std::to_string(counts.updates - updatesBefore) +
                            " components updated in a frame, not 1000"))
        return;

    const Counts start = counts;
    const long before = testing_support::AllocationCount();
    for (auto _ : state)
        engine.RunFrame();
    const long made = testing_support::AllocationCount() - before;
    const auto frames = static_cast<std::int64_t>(state.iterations());
    // Every task waits at most 1 s: over a second of frames each has resumed at least once.
    const std::int64_t leastResumes = frames >= 60 ? kComponents : 0;
    if (!bench::Require(state, counts.updates - start.updates == kComponents * frames,
                        "not every component updated in every timed frame") ||
        !bench::Require(state, tasks() == kComponents,
                        std::to_string(tasks()) + " tasks waiting after timing, not 1000") ||
        !bench::Require(state, counts.resumes - start.resumes >= leastResumes,
                        std::to_string(counts.resumes - start.resumes) + " task resumes in " +
                            std::to_string(frames) + " timed frames"))
        return;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(frames));
    state.counters["components"] = kComponents;
    state.counters["tasks"] = tasks();
    state.counters["resumes_per_frame"] =
        static_cast<double>(counts.resumes - start.resumes) / static_cast<double>(frames);
}
BENCHMARK(BM_FrameWith1000ComponentsAnd1000WaitingTasks)->Unit(benchmark::kMicrosecond);

}  // namespace
