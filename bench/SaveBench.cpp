// A frame of the game in which the store changes (a new best score), so that the frame starts a
// save of it: the file work runs in the background, and the frame must stay well under 1 ms on
// this machine's disk (max_frame_ms is the slowest one). For comparison, a frame followed by a
// save on the main thread, as an exit makes it: the score changes after the frame, so the write
// is the save's own and its cost is the fsyncs. Each iteration checks (untimed, once any
// background save is over) that the file holds the new score; otherwise the run stops with a
// message and exit status 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Scripts/UserPrefs.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "engine/storage/KeyValueStore.h"
#include "scene/MainScene.h"
#include "support/TempDir.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "SaveBench: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

bool FileHoldsBest(const std::filesystem::path& file, int best) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find("\ni BestScore " + std::to_string(best) + "\n") != std::string::npos;
}

/// The main scene, past its opening and into the first game.
struct RunningGame {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    engine::Engine engine{backend, {dir.Path()}};

    RunningGame() {
        engine::Random::InitState(1);
        engine.LoadScene(scene::MainScene::Build);
        for (int i = 0; i < 100; ++i)
            engine.RunFrame();
        engine.Store().WaitForSaves();
    }
    std::filesystem::path File() { return engine.Store().Path(); }
};

void SaveBenchmark(benchmark::State& state, bool onTheFrame) {
    RunningGame game;
    int best = UserPrefs::BestScore();
    double slowestSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ++best;
        if (FileHoldsBest(game.File(), best)) Fail("the file holds the score before it is stored");
        if (!onTheFrame) UserPrefs::BestScore(best);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        game.engine.RunFrame();
        if (onTheFrame) {
            // Changed after the frame, so the frame starts no background save: Save writes.
            UserPrefs::BestScore(best);
            if (!game.engine.Store().Save()) Fail("the save on the main thread failed");
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        slowestSeconds = std::max(slowestSeconds, took.count());
        if (onTheFrame && !FileHoldsBest(game.File(), best))
            Fail("the save on the main thread returned before best score " + std::to_string(best) +
                 " reached " + game.File().string());
        game.engine.Store().WaitForSaves();
        if (!FileHoldsBest(game.File(), best))
            Fail("no save of best score " + std::to_string(best) + " reached " +
                 game.File().string());
        state.ResumeTiming();
    }
    state.counters["max_frame_ms"] = slowestSeconds * 1000.0;
}

void BM_FrameThatStartsASave(benchmark::State& state) {
    SaveBenchmark(state, false);
}
BENCHMARK(BM_FrameThatStartsASave)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_FrameThenASaveOnTheMainThread(benchmark::State& state) {
    SaveBenchmark(state, true);
}
BENCHMARK(BM_FrameThenASaveOnTheMainThread)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
