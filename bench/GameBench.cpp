// The game itself, headless and undrawn: one frame of play with 150 balls on the board
// (physics, contacts, merges, the deadline, the game logic), and the heap allocations per
// frame over a long autoplay run once the ball pool has grown (allocs_per_frame, must be 0).

#include <benchmark/benchmark.h>

#include "Scripts/BallManager.h"
#include "Scripts/GameManager.h"
#include "app/AutoPlayer.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "scene/MainScene.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

void BM_PlayFrameWith150Balls(benchmark::State& state) {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine(backend, {dir.Path()});
    engine::Random::InitState(1);
    engine.LoadScene(scene::MainScene::Build);
    for (int i = 0; i < 100; ++i)
        engine.RunFrame();  // the opening, then the first game
    BallManager& balls = *BallManager::Instance();
    // Ten rows of fifteen, neighbours of different numbers, so the pile settles with few merges.
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 15; ++column) {
            float x = -7.7f + 1.1f * static_cast<float>(column);
            float y = -11.4f + 1.1f * static_cast<float>(row);
            balls.GetBall((column + 2 * row) % 5 < 2 ? (column + row) % 2 : 2 + (column + row) % 3,
                          {x, y, 0.0f}, true);
        }
    }
    for (int i = 0; i < 120; ++i)
        engine.RunFrame();
    for (auto _ : state)
        engine.RunFrame();
    state.counters["merges"] = balls.MergeCount();
    state.counters["game_over"] = GameManager::Instance().IsGameOver() ? 1 : 0;
}
BENCHMARK(BM_PlayFrameWith150Balls)->Unit(benchmark::kMicrosecond);

void BM_AutoplayAllocationsPerFrame(benchmark::State& state) {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine(backend, {dir.Path()});
    engine::Random::InitState(7);
    engine.LoadScene(scene::MainScene::Build);
    app::AutoPlayer player(7);
    // Long enough for several games, so the pool has grown to what play needs.
    for (int i = 0; i < 40000; ++i) {
        player.BeforeFrame();
        engine.RunFrame();
    }
    long before = testing_support::AllocationCount();
    std::int64_t frames = 0;
    for (auto _ : state) {
        player.BeforeFrame();
        engine.RunFrame();
        ++frames;
    }
    long made = testing_support::AllocationCount() - before;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(frames));
    state.counters["merges"] = BallManager::Instance()->MergeCount();
}
BENCHMARK(BM_AutoplayAllocationsPerFrame)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
