#include "engine/core/Engine.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/audio/AudioSystem.h"
#include "engine/backend/Backend.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Renderer.h"
#include "engine/storage/DataLock.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/SafeFile.h"
#include "engine/storage/SaveNotice.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/UISystem.h"

namespace engine {

namespace {

/// Takes the lock of the store's folder, clears what cut-short saves left there when this copy
/// holds it, then opens the store: read-only when another copy saves there.
std::unique_ptr<KeyValueStore> OpenStore(const EngineSettings& settings,
                                         std::unique_ptr<DataLock>& lock) {
    const std::filesystem::path file = KeyValueStore::DefaultFile(settings.dataDirectory);
    const std::filesystem::path directory = SafeFile::DirectoryOf(file);
    lock = std::make_unique<DataLock>(directory);
#ifndef __EMSCRIPTEN__
    // A page words its own notice (a second tab, blocked site data) and may change it later.
    switch (lock->GetState()) {
        case DataLock::State::HeldByAnother:
            SaveNotice::Set(SaveNotice::kAnotherWindow);
            break;
        case DataLock::State::NotAFile:
        case DataLock::State::Unusable:
            SaveNotice::Set(SaveNotice::kFolderUnusable);
            break;
        case DataLock::State::Held:
        case DataLock::State::Unavailable:
            SaveNotice::Set("");
            break;
    }
#endif
    switch (lock->GetState()) {
        case DataLock::State::Held:
            SafeFile::RemoveStaleTemporaries(file);
            for (const std::string& name : settings.otherSavedFiles)
                SafeFile::RemoveStaleTemporaries(directory / name);
            break;
        case DataLock::State::HeldByAnother:
        case DataLock::State::NotAFile:
            Log::Warning("Engine: " + lock->Problem() + "; this copy plays on without saving");
            return std::make_unique<KeyValueStore>(file, KeyValueStore::Access::ReadOnly);
        case DataLock::State::Unusable:
            Log::Warning("Engine: " + lock->Problem() + "; the game plays on without saving");
            return std::make_unique<KeyValueStore>(file, KeyValueStore::Access::None);
        case DataLock::State::Unavailable:
            // Nothing tells whether another copy is saving, so its temporaries stay; a folder
            // that cannot hold a lock file mostly cannot hold a save, and saving says so.
            std::error_code unreachable;
            if (std::filesystem::exists(directory, unreachable))
                Log::Info("Engine: no lock on " + SafeFile::Quoted(lock->File()) + " (" +
                          lock->Problem() + ")");
            break;
    }
    return std::make_unique<KeyValueStore>(file);
}

}  // namespace

Engine::Engine(Backend& backend, EngineSettings settings)
    : backend_(backend),
      store_(OpenStore(settings, savesLock_)),
      audio_(std::make_unique<AudioSystem>(backend.IsHeadless())),
      physics_(std::make_unique<PhysicsWorld>()),
      tweens_(std::make_unique<TweenManager>()),
      renderer_(std::make_unique<Renderer>(backend)),
      ui_(std::make_unique<UISystem>(backend, settings.fontPath)),
      scene_(std::make_unique<Scene>()) {
    assert(current_ == nullptr && "only one engine at a time");
    current_ = this;
    Time::Reset();
    Application::Reset();
    Input::Reset();
    // The engine's own stages come first: physics steps, tweens, the world, then the canvas.
    modules_ = {physics_.get(), tweens_.get(), renderer_.get(), ui_.get()};
    storeChangesSeen_ = store_->ChangeCount();
}

Engine::~Engine() {
    // Components still reach the modules while they are torn down.
    scene_->Clear();
    current_ = nullptr;
}

Engine& Engine::Current() {
    // Checked in every build: a release build would otherwise run on through a null engine.
    if (current_ == nullptr)
        throw std::logic_error("Engine::Current(): no engine is running (make an Engine first)");
    return *current_;
}

void Engine::LoadScene(const std::function<void(Scene&)>& build) {
    scene_->Clear();
    // A scene loaded again plays as it did on a fresh launch.
    physics_->Reset();
    stepper_.Reset();
    scene_->BeginBatch();
    build(*scene_);
    scene_->EndBatch();
}

void Engine::AddModule(EngineModule& module) {
    modules_.push_back(&module);
}

void Engine::RemoveModule(EngineModule& module) {
    std::erase(modules_, &module);
}

void Engine::RunFrame() {
    Time::BeginFrame(backend_.NextFrameSeconds());
    // Whatever was loaded or activated since the last frame starts before any hook of this one.
    scene_->RunStarts();

    backend_.PollEvents();
    Input::BeginFrame();
    for (EngineModule* module : modules_)
        module->OnInput();

    int steps = stepper_.Advance(Time::DeltaTime(), Time::FixedDeltaTime());
    for (int step = 0; step < steps; ++step) {
        for (EngineModule* module : modules_)
            module->OnFixedStep();
    }

    scene_->RunUpdates();
    scene_->Tasks().ResumeDue();
    for (EngineModule* module : modules_)
        module->OnTweens();
    scene_->RunLateUpdates();
    scene_->FlushDestroyed();

    for (EngineModule* module : modules_)
        module->OnRender();
    backend_.Present();
    SaveStoreIfChanged();
}

void Engine::SaveStoreIfChanged() {
    store_->PollSaves();
    // Leaving the window (or the phone's app going to the background) may be the last moment
    // the process is allowed to live: a save that failed before is tried again then.
    const bool focused = Application::IsFocused();
    const bool focusLost = wasFocused_ && !focused;
    wasFocused_ = focused;
    // Several changes in one frame make one save.
    if (store_->ChangeCount() == storeChangesSeen_ && !focusLost) return;
    storeChangesSeen_ = store_->ChangeCount();
    store_->SaveInBackground();
}

bool Engine::ShouldQuit() const {
    return Application::IsQuitRequested() || backend_.CloseRequested();
}

void Engine::Shutdown() {
    store_->Save();
}

}  // namespace engine
