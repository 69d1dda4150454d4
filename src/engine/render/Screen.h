#pragma once

#include "engine/backend/SdlWindowBackend.h"

namespace engine {

/// The portrait view every frame is drawn in, whatever the window: screen points are its
/// pixels, origin at the bottom-left, y up (the window backend letterboxes it).
class Screen {
public:
    /// Width of the view in pixels (1080).
    static constexpr int Width() { return SdlWindowBackend::kReferenceWidth; }
    /// Height of the view in pixels (1920).
    static constexpr int Height() { return SdlWindowBackend::kReferenceHeight; }
};

}  // namespace engine
