#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "engine/backend/Backend.h"
#include "engine/backend/ControllerKeys.h"
#include "engine/backend/FingerPointer.h"

struct SDL_Window;
struct SDL_Renderer;

namespace engine {

/// A real window through SDL2: portrait 1080x1920 reference resolution letterboxed into the
/// window, high-DPI aware, resizable, paced by vsync and the target frame rate. Game
/// controllers SDL knows are opened as they come and go, and read as keys (Input.h).
class SdlWindowBackend final : public Backend {
public:
    struct Settings {
        int width = 0;  // 0: fit the portrait view into the display
        int height = 0;
        bool fullscreen = false;
    };
    static constexpr int kReferenceWidth = 1080;
    static constexpr int kReferenceHeight = 1920;

    /// Opens the window, or writes one clear message (suggesting --headless) and returns null.
    static std::unique_ptr<SdlWindowBackend> Open(const Settings& settings);
    ~SdlWindowBackend() override;

    double NextFrameSeconds() override;
    void PollEvents() override;
    void Present() override;
    bool CloseRequested() const override { return closeRequested_; }
    bool IsHeadless() const override { return false; }
    SDL_Renderer* Renderer() override { return renderer_; }
    bool ShouldDraw() const override { return !catchUp_; }

    /// While set, frames come at once, each `seconds` long, neither drawn nor shown, and the
    /// player's input and the window's focus are not read (a close still is): a game played
    /// forward from its recording to where it stopped. Unset, the window paces frames again.
    void SetCatchingUp(std::optional<double> seconds);

private:
    SdlWindowBackend(SDL_Window* window, SDL_Renderer* renderer);
    void OpenController(int deviceIndex);
    void CloseController(int instanceId);

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    bool closeRequested_ = false;
    FingerPointer fingers_;
    std::chrono::steady_clock::time_point lastFrame_;
    bool firstFrame_ = true;
    bool pageHidden_ = false;
    std::optional<double> catchUp_;
    ControllerKeys keys_;
    /// Open controllers by SDL instance id : the SDL_GameController*.
    struct ControllerHandle {
        int id = -1;
        void* handle = nullptr;
    };
    std::array<ControllerHandle, ControllerKeys::kMostControllers> controllers_{};
};

}  // namespace engine
