#pragma once

#include <string>

/// The fixed numbers of the game. A static holder: nothing makes one, nothing writes it.
class GameConfig {
public:
    GameConfig() = delete;

    /// The next ball is drawn from catalogue positions 0 up to (not including) this.
    static constexpr int MaxSpawnLevel = 5;
    /// Seconds between dropping a ball and the next held ball appearing.
    static constexpr float BallSpawnDelay = 0.5f;
    /// Seconds between the start of a game and the first held ball.
    static constexpr float GameStartDelay = 0.5f;
    /// Half-width of the aiming range, in world units around x = 0.
    static constexpr float DragLimitPos = 8.2f;
    /// A ball of this cost or more is the top level and leaves play at once.
    static constexpr int MaxBallLevel = 11;
    /// Seconds; the deadline zone falls back on it for its authored time, which no rule reads.
    static constexpr float GameOverTimer = 3.0f;
    /// Tag of every ball's scene object.
    static inline const std::string BallTag{"Ball"};
};
