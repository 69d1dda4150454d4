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
    /// The platform this build runs on.
    static RuntimePlatform Platform();
    static void Reset();

private:
    static inline int targetFrameRate_ = -1;
    static inline bool quitRequested_ = false;
};

}  // namespace engine
