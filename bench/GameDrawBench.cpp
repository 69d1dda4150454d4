// The game's own drawn frame, headless on SDL's software renderer at 1080x1920: the real main
// scene in play with a full board (150 awake balls, each a disc and a turning number), the
// score band, the test banner at the bottom and a combo label. The board is the one of the
// play benchmark: rows of 1s and 2s let in without a merge callback, sleeping off, so nothing
// shrinks what is drawn; the combo run is made to last, so the label stays up. It checks the
// state before timing and after, and reports the heap allocations of a drawn frame
// (allocs_per_frame, counting malloc, calloc, realloc and free as well as operator new: 0).
// The window variant draws the same frame in a window on a private Xvfb, as a machine without a
// GPU shows it, and reports the process's CPU time a frame.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <cstdint>
#include <string>

#include "Backend/VAdmobManager.h"
#include "Scripts/BallManager.h"
#include "Scripts/MergeCombo.h"
#include "Scripts/UserPrefs.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Text.h"
#include "sdk/ads/BannerView.h"
#include "sdk/network/Reachability.h"

#include "BenchCheck.h"
#include "BoardOf150.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

bool BannerShown() {
    const sdk::ads::BannerView* banner = VT::MANAGER::VAdmobManager::Instance().Banner();
    const engine::SceneObject* strip = banner ? banner->Strip() : nullptr;
    return strip != nullptr && strip->ActiveInHierarchy();
}

bool ComboShown(BallManager& balls) {
    MergeCombo* combo = balls.combo.Get();
    engine::Text* label = combo ? combo->txtCombo.Get() : nullptr;
    return label != nullptr && label->IsActiveAndEnabled() && combo->CurrentCombo() >= 1;
}

bool FrameAsClaimed(benchmark::State& state, engine::Engine& engine, BallManager& balls,
                    const char* when) {
    const std::string at = std::string(" ") + when;
    return bench::BoardAsClaimed(state, balls, when) &&
           bench::Require(state, BannerShown(), "no banner on screen" + at) &&
           bench::Require(state, ComboShown(balls), "no combo label on screen" + at) &&
           // Every ball draws its disc and its number; the container and the HUD come on top.
           bench::Require(
               state, engine.GetRenderer().LastDrawCount() >= 2 * bench::kBoardBalls,
               std::to_string(engine.GetRenderer().LastDrawCount()) + " world sprites drawn" + at);
}

// The board, the banner and the combo label, as claimed; false (the benchmark stopped) when
// they could not be made.
bool Prepare(benchmark::State& state, engine::Engine& engine) {
    UserPrefs::GuideShowed(true);
    if (!bench::LetInBoardOf150(state, engine)) return false;
    // Past the banner's 10 s into play, the pile as settled as an awake pile gets.
    for (int i = 0; i < 600; ++i)
        engine.RunFrame();
    // A run of merges that does not end while timed: the label stays up.
    if (MergeCombo* combo = BallManager::Instance()->combo.Get()) {
        combo->comboTime = 1.0e6f;
        combo->SetCombo();
        combo->SetCombo();
    }
    return true;
}

void TimeDrawnFrames(benchmark::State& state, engine::Engine& engine) {
    BallManager& balls = *BallManager::Instance();
    for (int i = 0; i < 60; ++i)
        engine.RunFrame();  // textures made, lists grown, the combo's punch over
    if (!FrameAsClaimed(state, engine, balls, "before timing")) return;

    const long before = testing_support::AllocationCount();
    for (auto _ : state)
        engine.RunFrame();
    const long made = testing_support::AllocationCount() - before;
    if (!FrameAsClaimed(state, engine, balls, "after timing")) return;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    state.counters["sprites_drawn"] = engine.GetRenderer().LastDrawCount();
}

void BM_DrawnGameFrameWith150AwakeBalls(benchmark::State& state) {
    testing_support::TempDir dir;
    // The banner comes only while the network is reachable, whatever this machine's routes say.
    sdk::network::Reachability::Force(sdk::network::ReachabilityKind::LocalArea);
    {
        engine::HeadlessBackend backend;
        engine::Engine engine(backend, {dir.Path()});
        if (Prepare(state, engine)) {
            backend.SetDrawing(true);
            TimeDrawnFrames(state, engine);
        }
    }
    sdk::network::Reachability::ClearForced();
}
BENCHMARK(BM_DrawnGameFrameWith150AwakeBalls)->Unit(benchmark::kMillisecond);

// A private Xvfb (no GPU behind it): the display number it prints once it accepts connections.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        for (char c = 0; poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The same frame in a 540x960 window on an X server without a GPU: the renderer the window
// picks there, and its present. Process CPU time, so no thread of SDL's or Mesa's hides.
void BM_DrawnGameFrameInAWindowWithoutAGpu(benchmark::State& state) {
    VirtualDisplay display;
    if (!bench::Require(state, !display.Name().empty(), "Xvfb did not start (package xvfb)"))
        return;
    const char* previous = std::getenv("DISPLAY");
    const std::string saved = previous ? previous : "";
    setenv("DISPLAY", display.Name().c_str(), 1);
    const int frameRate = engine::Application::TargetFrameRate();
    engine::Application::SetTargetFrameRate(0);  // no pacing: the frame's own cost
    testing_support::TempDir dir;
    sdk::network::Reachability::Force(sdk::network::ReachabilityKind::LocalArea);
    {
        std::unique_ptr<engine::SdlWindowBackend> backend =
            engine::SdlWindowBackend::Open({540, 960, false});
        if (bench::Require(state, backend != nullptr, "no window on " + display.Name())) {
            SDL_RendererInfo info{};
            SDL_GetRendererInfo(backend->Renderer(), &info);
            engine::Engine engine(*backend, {dir.Path()});
            if (Prepare(state, engine)) TimeDrawnFrames(state, engine);
            state.SetLabel(std::string("renderer ") + info.name);
        }
    }
    sdk::network::Reachability::ClearForced();
    engine::Application::SetTargetFrameRate(frameRate);
    if (previous != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
BENCHMARK(BM_DrawnGameFrameInAWindowWithoutAGpu)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
