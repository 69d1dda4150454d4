#pragma once

#include <filesystem>

#include "engine/core/EngineModule.h"

namespace engine {

class Backend;

/// Saves a drawn frame as a PNG once every module before it has drawn (the world, then the
/// UI), before the backend presents. The application adds it last (Engine::AddModule) and
/// keeps it alive while the engine runs. Headless frames are drawn only on request
/// (HeadlessBackend::SetDrawing): a request waits for the next frame that is drawn.
class ScreenshotCapture final : public EngineModule {
public:
    /// With `target` (the file the run's picture goes to), what a capture killed before its
    /// rename left beside it is removed at once.
    explicit ScreenshotCapture(Backend& backend, const std::filesystem::path& target = {});

    /// Captures the next drawn frame into `path` (a later request replaces an earlier one).
    void Request(std::filesystem::path path);
    /// A request is waiting for a drawn frame.
    bool Pending() const { return pending_; }
    /// How the last capture went (false before any).
    bool LastSucceeded() const { return lastSucceeded_; }
    /// A capture was tried, whether or not it could be written.
    bool Attempted() const { return attempted_; }

    void OnRender() override;

private:
    Backend& backend_;
    std::filesystem::path path_;
    bool pending_ = false;
    bool lastSucceeded_ = false;
    bool attempted_ = false;
};

}  // namespace engine
