#pragma once

#include <cstdint>
#include <random>

#include "engine/core/Vector2.h"

namespace engine {
class SceneObject;
}

namespace app {

/// A built-in player: aims and drops every ball through the same pointer path as a person (it
/// feeds the input before each frame), preferring to land a ball on one of its own number, else
/// in the lowest part of the pile. It taps away the first-run guide, and after a game over it
/// taps the game-over popup's restart button a second after the popup is up (and no ad is).
class AutoPlayer {
public:
    explicit AutoPlayer(std::uint32_t seed) : random_(seed) {}

    /// Feeds this frame's pointer input; call before each frame.
    void BeforeFrame();

private:
    enum class Phase { Waiting, Aiming, Released };

    /// Taps the centre of `target` (down now, up next frame) once it has been shown for a
    /// while with no full-screen ad over it; true while it is tapping.
    bool TapWhenReady(engine::SceneObject* target);
    float ChooseTarget(int cost, float radius);
    float Jitter(float spread);

    std::mt19937 random_;
    Phase phase_ = Phase::Waiting;
    float targetX_ = 0.0f;
    int aimingFrames_ = 0;
    int releasedFrames_ = 0;
    double readySince_ = -1.0;
    bool tapping_ = false;
    engine::Vector2 tapAt_;
};

}  // namespace app
