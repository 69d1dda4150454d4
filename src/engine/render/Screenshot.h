#pragma once

#include <filesystem>

struct SDL_Renderer;

namespace engine {

/// Saves what a renderer has drawn so far. Call it after the frame is drawn and before it is
/// presented (the window backend clears once it presents); ScreenshotCapture does that.
class Screenshot {
public:
    /// Writes the renderer's current target as an RGB PNG at its real pixel size: the whole
    /// 1080x1920 image headless, the whole window (letterbox bars black) with a window. False
    /// and one error line naming the file when it cannot.
    static bool SavePng(SDL_Renderer* renderer, const std::filesystem::path& path);
};

}  // namespace engine
