#pragma once

#include <cstdint>
#include <random>

namespace app {

/// A built-in player: aims and drops every ball through the same pointer path as a person (it
/// feeds the input before each frame), preferring to land a ball on one of its own number, else
/// in the lowest part of the pile. After a game over it restarts 5 s of real time later.
class AutoPlayer {
public:
    explicit AutoPlayer(std::uint32_t seed) : random_(seed) {}

    /// Feeds this frame's pointer input; call before each frame.
    void BeforeFrame();

private:
    enum class Phase { Waiting, Aiming, Released };

    float ChooseTarget(int cost, float radius);
    float Jitter(float spread);

    std::mt19937 random_;
    Phase phase_ = Phase::Waiting;
    float targetX_ = 0.0f;
    int aimingFrames_ = 0;
    int releasedFrames_ = 0;
    double gameOverSince_ = -1.0;
};

}  // namespace app
