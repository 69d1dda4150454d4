#pragma once

#include "engine/core/RuntimePlatform.h"

namespace engine {

/// Application-wide settings and requests that game code may make from anywhere.
class Application {
public:
    /// Frames per second the window loop aims for; 0 or less means as fast as vsync allows.
    static int TargetFrameRate() { return targetFrameRate_; }
    static void SetTargetFrameRate(int framesPerSecond) { targetFrameRate_ = framesPerSecond; }
    /// Asks the loop to end after the current frame; the store is saved on the way out.
    static void Quit() { quitRequested_ = true; }
    static bool IsQuitRequested() { return quitRequested_; }
    /// Whether the window has the user's attention: false while it has lost the keyboard focus,
    /// is minimised, or (on a phone) the app is in the background. The backend reports it;
    /// headless runs are always focused unless a test says otherwise.
    static bool IsFocused() { return focused_; }
    static void SetFocused(bool focused) { focused_ = focused; }
    /// The platform this build runs on.
    static RuntimePlatform Platform();
    static void Reset();

private:
    static inline int targetFrameRate_ = -1;
    static inline bool quitRequested_ = false;
    static inline bool focused_ = true;
};

}  // namespace engine
