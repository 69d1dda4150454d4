/*
 * Picks the platform at compile time and puts the shared static state back to its initial values.
 */
#include "engine/core/Application.h"

namespace engine {

// Android builds define __linux__ too, so __ANDROID__ is tested first.
RuntimePlatform Application::Platform() {
#if defined(__ANDROID__)
    return RuntimePlatform::Android;
#elif defined(__APPLE__)
    return RuntimePlatform::OSXPlayer;
#elif defined(_WIN32)
    return RuntimePlatform::WindowsPlayer;
#elif defined(__linux__)
    return RuntimePlatform::LinuxPlayer;
#else
    return RuntimePlatform::Other;
#endif
}

void Application::Reset() {
    targetFrameRate_ = -1;
    quitRequested_ = false;
    focused_ = true;
}

}  // namespace engine
