#pragma once

struct SDL_Renderer;

namespace engine {

/// What the engine needs from a platform: a clock, platform events and a picture on screen.
/// The window backend uses SDL and the steady clock; the headless one a fixed frame time and
/// an offscreen picture, so a headless run is deterministic and as fast as the CPU allows.
class Backend {
public:
    virtual ~Backend() = default;

    /// Waits as the backend paces frames, then returns the real seconds since the last frame.
    virtual double NextFrameSeconds() = 0;
    /// Reads the platform's pending events (window, keys, pointer).
    virtual void PollEvents() = 0;
    /// Shows the frame that was just drawn.
    virtual void Present() = 0;
    /// The user closed the window (or the platform asked the app to end).
    virtual bool CloseRequested() const = 0;
    virtual bool IsHeadless() const = 0;
    /// What frames are drawn with: the window's renderer, or a software one over an
    /// offscreen 1080x1920 image.
    virtual SDL_Renderer* Renderer() = 0;
    /// False when nobody will see this frame (a headless run without a screenshot), so
    /// drawing can be skipped; everything else runs the same.
    virtual bool ShouldDraw() const { return true; }
};

}  // namespace engine
