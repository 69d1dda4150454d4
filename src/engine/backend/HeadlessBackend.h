#pragma once

#include "engine/backend/Backend.h"

struct SDL_Surface;

namespace engine {

/// No window and no waiting: every frame lasts exactly `frameSeconds` of game time. Frames
/// are drawn, when asked, into an offscreen 1080x1920 image by SDL's software renderer.
class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(double frameSeconds = 1.0 / 60.0);
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    double NextFrameSeconds() override { return frameSeconds_; }
    void PollEvents() override {}
    void Present() override {}
    bool CloseRequested() const override { return false; }
    bool IsHeadless() const override { return true; }
    SDL_Renderer* Renderer() override { return renderer_; }
    bool ShouldDraw() const override { return drawing_; }

    void SetFrameSeconds(double seconds) { frameSeconds_ = seconds; }
    /// Draw every frame from now on (for screenshots and render tests).
    void SetDrawing(bool drawing) { drawing_ = drawing; }
    SDL_Surface* Image() const { return image_; }

private:
    double frameSeconds_;
    bool drawing_ = false;
    SDL_Surface* image_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

}  // namespace engine
