#include "app/App.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "scene/MainScene.h"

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
    engine::Engine engine(*backend, {options.dataDir});
    engine.LoadScene(scene::MainScene::Build);

    // Ctrl+C or a polite kill still ends the loop normally, so the store is saved.
    interrupted = 0;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    std::uint64_t frames = 0;
    while (!engine.ShouldQuit() && !interrupted && (!options.frames || frames < *options.frames)) {
        engine.RunFrame();
        ++frames;
    }
    engine.Shutdown();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}

}  // namespace app
