#include "app/RunStats.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <charconv>
#include <cstring>
#include <string>

#include "Scripts/GameManager.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

namespace {

class RunStatsLife : public testing_support::EngineFixture {};

// The game manager goes first when the scene is torn down; the figures must not make a bare
// new one just to unsubscribe from it.
TEST_F(RunStatsLife, OutlivingTheGameManagerMakesNoNewOne) {
    engine::Scene& scene = GetScene();
    engine::SceneObject& game = scene.CreateObject("Game");
    game.AddComponent<GameManager>();
    engine::SceneObject& stats = scene.CreateObject("Run Stats");
    stats.AddComponent<app::RunStats>();
    RunFrames(1);

    scene.Destroy(game);
    RunFrames(1);
    ASSERT_EQ(scene.FindFirst<GameManager>(), nullptr);
    scene.Destroy(stats);
    RunFrames(1);
    EXPECT_EQ(scene.FindFirst<GameManager>(), nullptr);
}

// A figure of the JSON line in kB; -1 when absent or null.
long Figure(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return -1;
    long value = -1;
    std::from_chars(json.data() + at + key.size(), json.data() + json.size(), value);
    return value;
}

// Loading can peak well above play. The whole process's peak must keep that loading peak, and
// the play figures must leave it out, or they would hide a leak under it.
TEST_F(RunStatsLife, ThePeakOfTheWholeProcessKeepsTheLoadingPeakThatPlayLeavesOut) {
    constexpr std::size_t kLoadingBytes = 64u << 20;
    constexpr long kLoadingKb = kLoadingBytes >> 10;
    engine::Scene& scene = GetScene();
    scene.CreateObject("Game").AddComponent<GameManager>();
    auto& stats = scene.CreateObject("Run Stats").AddComponent<app::RunStats>();
    // A loading spike, resident and then handed back to the system before the first frame.
    void* spike =
        mmap(nullptr, kLoadingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(spike, MAP_FAILED);
    std::memset(spike, 1, kLoadingBytes);
    munmap(spike, kLoadingBytes);
    RunFrames(3);

    stats.SampleEndPeak();
    const std::string json = stats.ToJson();
    const long process = Figure(json, "peak_kb_process");
    const long play = Figure(json, "peak_kb_end");
    ASSERT_GT(play, 0) << json;
    EXPECT_GE(process, play + kLoadingKb / 2) << json;
}

}  // namespace
