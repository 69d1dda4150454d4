#include "engine/core/Time.h"

#include <algorithm>

namespace engine {

void Time::BeginFrame(double realSeconds) {
    frameSeconds_ = realSeconds;
    // Not a number, or a clock that stepped back, counts as no time.
    const double elapsed = realSeconds > 0.0 ? realSeconds : 0.0;
    const double capped = std::min(elapsed, static_cast<double>(maximumDeltaTime_));
    unscaledDeltaTime_ = static_cast<float>(capped);
    deltaTime_ = static_cast<float>(capped * timeScale_);
    // The clock itself: a real-time wait that began before a stall ends right after it.
    unscaledTime_ += elapsed;
    scaledTime_ += capped * timeScale_;
    ++frameCount_;
}

void Time::Reset() {
    deltaTime_ = 0.0f;
    unscaledDeltaTime_ = 0.0f;
    scaledTime_ = 0.0;
    unscaledTime_ = 0.0;
    frameSeconds_ = 0.0;
    timeScale_ = 1.0f;
    frameCount_ = 0;
    fixedDeltaTime_ = 1.0f / 60.0f;
    maximumDeltaTime_ = 1.0f / 3.0f;
}

}  // namespace engine
