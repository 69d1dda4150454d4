// The game itself, headless and undrawn.
//
// A frame of play with 150 awake balls on the board: the real main scene, its physics,
// contacts and their hooks, the deadline and the game logic, with every one of the 150 balls
// in the simulation and awake. Sleeping is off for this world, and the balls are set up
// without a merge callback, so neither a settling pile nor merges can shrink what is timed;
// merges are timed in the autoplay benchmark. It checks the board before timing and after.
//
// Autoplay over 20,000 frames once the ball pool has grown: the built-in player drops, merges,
// loses and restarts through the test ads as an --autoplay run does (ads closed after 3 s),
// with the heap allocations per frame (allocs_per_frame), split into those of frames in a
// running game (allocs_in_running_frames: steady play, 0) and those of each game over and
// restart. It checks that play went on in the timed window: balls dropped, merges made, games
// lost and started again.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Scripts/BallManager.h"
#include "Scripts/GameManager.h"
#include "app/AutoPlayer.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/physics/PhysicsWorld.h"
#include "scene/MainScene.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"

#include "AutoplayScene.h"
#include "BenchCheck.h"
#include "BoardOf150.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

void BM_PlayFrameWith150AwakeBalls(benchmark::State& state) {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine(backend, {dir.Path()});
    if (!bench::LetInBoardOf150(state, engine)) return;
    for (int i = 0; i < 180; ++i)
        engine.RunFrame();  // settled, as far as an awake pile settles
    BallManager& balls = *BallManager::Instance();
    if (!bench::BoardAsClaimed(state, balls, "before timing")) return;

    const std::uint64_t stepsBefore = engine.Physics().StepCount();
    for (auto _ : state)
        engine.RunFrame();
    const std::uint64_t steps = engine.Physics().StepCount() - stepsBefore;
    if (!bench::Require(state, steps == static_cast<std::uint64_t>(state.iterations()),
                        std::to_string(steps) + " physics steps in " +
                            std::to_string(state.iterations()) + " frames") ||
        !bench::BoardAsClaimed(state, balls, "after timing"))
        return;
    state.counters["balls"] = bench::kBoardBalls;
    state.counters["awake_at_end"] = bench::CountBoard(balls).awake;
}
BENCHMARK(BM_PlayFrameWith150AwakeBalls)->Unit(benchmark::kMicrosecond);

// Game starts and ends seen by the autoplay benchmark.
struct GameCounts {
    static inline int starts = 0;
    static inline int overs = 0;
    static void Start() { ++starts; }
    static void Over() { ++overs; }
};

struct PlayFigures {
    int drops = 0;
    int merges = 0;
    int starts = 0;
    int overs = 0;
};

PlayFigures Figures(const BallManager& balls) {
    return {balls.DropCount(), balls.MergeCount(), GameCounts::starts, GameCounts::overs};
}

void BM_Autoplay20000Frames(benchmark::State& state) {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine(backend, {dir.Path()});
    const bench::AutoplayScene scene(engine, 7);
    GameManager& game = GameManager::Instance();
    game.onGameStart.Subscribe(&GameCounts::Start);
    game.onGameOver.Subscribe(&GameCounts::Over);
    app::AutoPlayer player(7);
    // Long enough for several games, so the pool has grown to what play needs.
    for (int i = 0; i < 40000; ++i) {
        player.BeforeFrame();
        engine.RunFrame();
    }
    const BallManager& balls = *BallManager::Instance();
    const PlayFigures before = Figures(balls);
    const std::uint64_t framesBefore = engine::Time::FrameCount();
    const bool warmedUp = bench::Require(
        state, before.overs >= 2 && before.starts > before.overs,
        "the warm-up did not lose and restart games: " + std::to_string(before.overs) +
            " game overs, " + std::to_string(before.starts) + " games");

    // Allocations are told apart: a frame that begins and ends in a running game is steady
    // play and must make none; the game-over sequence and the restart may.
    const long allocationsBefore = testing_support::AllocationCount();
    long inRunningFrames = 0;
    if (warmedUp) {
        for (auto _ : state) {
            const bool running = !game.IsGameOver();
            const long frameStart = testing_support::AllocationCount();
            player.BeforeFrame();
            engine.RunFrame();
            if (running && !game.IsGameOver())
                inRunningFrames += testing_support::AllocationCount() - frameStart;
        }
    }
    const long made = testing_support::AllocationCount() - allocationsBefore;
    const PlayFigures after = Figures(balls);
    const std::uint64_t frames = engine::Time::FrameCount() - framesBefore;

    game.onGameStart.Unsubscribe(&GameCounts::Start);
    game.onGameOver.Unsubscribe(&GameCounts::Over);
    if (!warmedUp) return;

    const PlayFigures window{after.drops - before.drops, after.merges - before.merges,
                             after.starts - before.starts, after.overs - before.overs};
    if (!bench::Require(state, frames == static_cast<std::uint64_t>(state.iterations()),
                        "frames did not advance one per iteration") ||
        !bench::Require(state, window.drops > 0 && window.merges > 0,
                        "no drops or merges while timed: " + std::to_string(window.drops) +
                            " drops, " + std::to_string(window.merges) + " merges") ||
        !bench::Require(
            state, window.overs >= 1 && window.starts >= 1,
            "no game lost and started again while timed: " + std::to_string(window.overs) +
                " game overs, " + std::to_string(window.starts) + " games"))
        return;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(frames));
    state.counters["allocs_in_running_frames"] = static_cast<double>(inRunningFrames);
    state.counters["allocs_per_game_over"] =
        static_cast<double>(made - inRunningFrames) / static_cast<double>(window.overs);
    state.counters["drops"] = window.drops;
    state.counters["merges"] = window.merges;
    state.counters["game_overs"] = window.overs;
    state.counters["games"] = window.starts;
}
BENCHMARK(BM_Autoplay20000Frames)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
