// The game-over frame of the 300th game of a launch, with the online leaderboard on and off.
//
// The built-in player plays 299 whole games first (about a minute), each recorded in memory on
// its own as the app records it for the leaderboard; with the leaderboard on, each game over
// hands its game to the client (packed and queued on the client's worker; the client is never
// told the internet is there, so nothing goes out and the queue stays full). Then each
// iteration plays one more game and times only its game-over frame: the engine's frame plus
// what the app does at a game over (the game's recording taken and, online, handed over).
// It checks before timing that 299 games were lost, that the queue holds its most runs and the
// recorder one game only, and after timing that each iteration ended one game.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Scripts/GameManager.h"
#include "app/AutoPlayer.h"
#include "app/InputRecording.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Time.h"
#include "sdk/games/OnlineClient.h"

#include "AutoplayScene.h"
#include "BenchCheck.h"
#include "support/TempDir.h"

namespace {

struct Overs {
    static inline int count = 0;
    static void Count() { ++count; }
};

void BM_GameOverFrameOfThe300thGame(benchmark::State& state) {
    const bool online = state.range(0) != 0;
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine(backend, {dir.Path()});
    const bench::AutoplayScene scene(engine, 7);
    GameManager& game = GameManager::Instance();
    Overs::count = 0;
    game.onGameOver.Subscribe(&Overs::Count);
    app::AutoPlayer player(7);
    std::optional<sdk::games::OnlineClient> client;
    if (online) client.emplace("http://127.0.0.1:9", dir.Path());
    app::InputRecorder recorder;
    recorder.StartInMemory(0, false, std::nullopt, false);
    std::uint32_t seed = 7;

    // A frame as the app's loop runs it; true when a game ended in it.
    const auto frame = [&] {
        const int before = Overs::count;
        player.BeforeFrame();
        engine.RunFrame();
        recorder.RecordFrame(engine::Time::FrameCount());
        if (Overs::count == before) return false;
        sdk::games::RunReport report;
        report.version = "bench";
        report.seed = seed;
        report.session = "s-" + std::to_string(Overs::count);
        report.replay = recorder.RecordedWithSeed(seed);
        if (client) client->Submit(report);
        recorder.StartInMemory(engine::Time::FrameCount(), true, std::nullopt, false);
        ++seed;
        return true;
    };
    std::uint64_t frames = 0;
    constexpr std::uint64_t kMostFrames = 100'000'000;
    while (Overs::count < 299 && frames++ < kMostFrames)
        frame();
    if (client) client->Drain(10.0);
    const std::size_t oneGame = recorder.RecordedWithSeed(seed).size();
    const bool ready =
        bench::Require(state, Overs::count == 299,
                       "the warm-up lost " + std::to_string(Overs::count) + " games, not 299") &&
        bench::Require(state, !client || client->Queued() == sdk::games::OnlineClient::kMostQueued,
                       "the queue does not hold its most runs") &&
        bench::Require(state, oneGame < 64 * 1024,
                       "the recorder holds more than the game under way: " +
                           std::to_string(oneGame) + " bytes");
    const int oversBefore = Overs::count;
    if (ready) {
        for (auto _ : state) {
            for (std::uint64_t played = 0; played < kMostFrames; ++played) {
                const auto start = std::chrono::steady_clock::now();
                const bool over = frame();
                const auto took = std::chrono::steady_clock::now() - start;
                if (over) {
                    state.SetIterationTime(std::chrono::duration<double>(took).count());
                    break;
                }
            }
        }
    }
    game.onGameOver.Unsubscribe(&Overs::Count);
    if (!ready) return;
    bench::Require(state, Overs::count - oversBefore == static_cast<int>(state.iterations()),
                   "an iteration did not end exactly one game");
    state.counters["game"] = oversBefore + 1;
}
BENCHMARK(BM_GameOverFrameOfThe300thGame)
    ->ArgName("online")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
