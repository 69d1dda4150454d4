#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/core/FixedStepper.h"
#include "engine/core/Scene.h"

namespace engine {

class AudioSystem;
class Backend;
class DataLock;
class KeyValueStore;
class PhysicsWorld;
class Renderer;
class TweenManager;
class UISystem;

struct EngineSettings {
    EngineSettings(std::filesystem::path dataDir = {}, std::filesystem::path font = {})
        : dataDirectory(std::move(dataDir)), fontPath(std::move(font)) {}

    /// Where the key-value store lives; empty means the game's folder in the user's data
    /// directory.
    std::filesystem::path dataDirectory;
    /// The TrueType font for every text; empty means DejaVu Sans from fonts-dejavu-core, or
    /// the file named by the DROP_ELEVEN_FONT environment variable.
    std::filesystem::path fontPath;
    /// Names of the files that others than the store save next to it (the leaderboard's):
    /// their stale temporary files are removed at start-up, like the store's.
    std::vector<std::string> otherSavedFiles;
};

/// Runs the game: owns the loaded scene and the store, and drives every frame in one fixed
/// order (RunFrame). Exactly one engine exists at a time; Engine::Current() reaches it.
class Engine {
public:
    Engine(Backend& backend, EngineSettings settings = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static bool Exists() { return current_ != nullptr; }

    Scene& GetScene() { return *scene_; }
    KeyValueStore& Store() { return *store_; }
    /// The lock on the store's folder: held, this copy of the game saves there; held by another
    /// copy, it plays on without saving (one warning at start-up).
    const DataLock& SavesLock() const { return *savesLock_; }
    Backend& GetBackend() { return backend_; }
    PhysicsWorld& Physics() { return *physics_; }
    TweenManager& Tweens() { return *tweens_; }
    AudioSystem& Audio() { return *audio_; }
    Renderer& GetRenderer() { return *renderer_; }
    UISystem& UI() { return *ui_; }

    /// Unloads the present scene, builds the new one as a batch, then runs every OnCreate.
    void LoadScene(const std::function<void(Scene&)>& build);
    /// Modules take part in every frame from now on, after the engine's own (physics, tweens,
    /// world rendering, UI); the engine does not own them.
    void AddModule(EngineModule& module);
    void RemoveModule(EngineModule& module);

    /// One frame: 1 input, 2 physics steps, 3 per-frame hooks, 4 timed tasks, 5 tweens,
    /// 6 late per-frame hooks, 7 destruction of what was marked, 8 render; then, when the
    /// store changed during it or the window lost the focus, a background save of the store.
    void RunFrame();
    /// The application asked to quit or the window was closed.
    bool ShouldQuit() const;
    /// Waits for a background save in flight, then saves the store if anything is still unsaved;
    /// called when the application ends normally.
    void Shutdown();

private:
    static inline Engine* current_ = nullptr;

    Backend& backend_;
    // Before the store: it is released only after the store's last save.
    std::unique_ptr<DataLock> savesLock_;
    std::unique_ptr<KeyValueStore> store_;
    std::unique_ptr<AudioSystem> audio_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<TweenManager> tweens_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<UISystem> ui_;
    std::unique_ptr<Scene> scene_;
    /// A crash, a kill or a closed tab must not lose what a run stored, yet a save's syncs must
    /// not stall a frame: the frame that changes the store hands a snapshot to its writer.
    void SaveStoreIfChanged();

    std::vector<EngineModule*> modules_;
    FixedStepper stepper_;
    std::uint64_t storeChangesSeen_ = 0;
    bool wasFocused_ = true;
};

}  // namespace engine
