#pragma once

#include <string>

#include "engine/core/Component.h"

namespace engine {
class Collider;
}

/// The zone at the top of the container: the first landed ball that is not merging and is
/// inside it turns to its warning colour and ends the game, in that very physics step.
class Deadline : public engine::Component {
public:
    /// Tag of the objects watched; empty means GameConfig::BallTag.
    std::string _ballTag;
    /// Seconds; 0 means GameConfig::GameOverTimer. Kept for the scene: no rule reads it, the
    /// game ends without waiting.
    float _gameOverTime = 0.0f;

protected:
    void OnZoneStay(engine::Collider& other) override;

private:
    /// `_ballTag`, settled for good on GameConfig::BallTag when it is empty.
    const std::string& ballTag();
    /// `_gameOverTime`, settled for good on GameConfig::GameOverTimer when it is 0.
    float gameOverTime();
};
