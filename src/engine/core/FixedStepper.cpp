#include "engine/core/FixedStepper.h"

namespace engine {

int FixedStepper::Advance(double scaledSeconds, double stepSeconds) {
    if (stepSeconds <= 0.0 || scaledSeconds <= 0.0) return 0;
    accumulated_ += scaledSeconds;
    // Tolerate rounding so that a frame of exactly one step always yields that step.
    constexpr double kEpsilon = 1e-9;
    int steps = 0;
    while (accumulated_ + kEpsilon >= stepSeconds && steps < maxSteps_) {
        accumulated_ -= stepSeconds;
        ++steps;
    }
    if (steps == maxSteps_ && accumulated_ >= stepSeconds) accumulated_ = 0.0;
    if (accumulated_ < 0.0) accumulated_ = 0.0;
    return steps;
}

}  // namespace engine
