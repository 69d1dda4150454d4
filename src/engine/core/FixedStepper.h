#pragma once

namespace engine {

/// Turns scaled frame time into a whole number of fixed physics steps, carrying the rest to
/// the next frame. At most `maxStepsPerFrame` steps run in one frame; time beyond that is
/// dropped so that a slow machine slows the game down instead of spiralling.
class FixedStepper {
public:
    explicit FixedStepper(int maxStepsPerFrame = 8) : maxSteps_(maxStepsPerFrame) {}

    /// Adds `scaledSeconds` and returns how many steps of `stepSeconds` are due.
    int Advance(double scaledSeconds, double stepSeconds);
    void Reset() { accumulated_ = 0.0; }
    double Accumulated() const { return accumulated_; }

private:
    double accumulated_ = 0.0;
    int maxSteps_;
};

}  // namespace engine
