#include "app/App.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "engine/render/ScreenshotCapture.h"
#include "scene/SceneCatalog.h"

namespace app {

namespace {
volatile std::sig_atomic_t interrupted = 0;
void OnSignal(int) {
    interrupted = 1;
}
}  // namespace

int App::Run(const Options& options) {
    std::unique_ptr<engine::Backend> backend;
    if (options.headless) {
        backend = std::make_unique<engine::HeadlessBackend>();
    } else {
        engine::SdlWindowBackend::Settings settings;
        settings.width = options.windowWidth;
        settings.height = options.windowHeight;
        settings.fullscreen = options.fullscreen;
        auto window = engine::SdlWindowBackend::Open(settings);
        if (!window) return 1;  // it said why
        backend = std::move(window);
    }

    engine::Random::InitState(options.seed ? *options.seed
                                           : static_cast<std::uint32_t>(std::time(nullptr)));
    std::unique_ptr<engine::Engine> made;
    try {
        made = std::make_unique<engine::Engine>(*backend, engine::EngineSettings{options.dataDir});
    } catch (const std::exception& error) {
        // A missing font and the like: nothing can be shown without it.
        std::fprintf(stderr, "drop-eleven: %s\n", error.what());
        return 1;
    }
    engine::Engine& engine = *made;
    engine::ScreenshotCapture screenshot(*backend);
    engine.AddModule(screenshot);
    engine.LoadScene(scene::SceneCatalog::Find(options.scene));
    auto* headless = dynamic_cast<engine::HeadlessBackend*>(backend.get());
    // The last frame is drawn and captured: the one before --frames runs out, or one more
    // after the window is closed. Headless frames are drawn only for that.
    auto captureNextFrame = [&] {
        screenshot.Request(options.screenshot);
        if (headless != nullptr) headless->SetDrawing(true);
    };

    // Ctrl+C or a polite kill still ends the loop normally, so the store is saved.
    interrupted = 0;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    const bool wantScreenshot = !options.screenshot.empty();
    std::uint64_t frames = 0;
    while (!engine.ShouldQuit() && !interrupted && (!options.frames || frames < *options.frames)) {
        if (wantScreenshot && options.frames && frames + 1 == *options.frames) captureNextFrame();
        engine.RunFrame();
        ++frames;
    }
    if (wantScreenshot && !screenshot.LastSucceeded()) {
        if (!screenshot.Pending()) captureNextFrame();
        engine.RunFrame();
    }
    engine.Shutdown();
    engine.RemoveModule(screenshot);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (wantScreenshot && !screenshot.LastSucceeded()) return 1;  // it said why
    return 0;
}

}  // namespace app
