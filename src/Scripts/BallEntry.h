#pragma once

#include "engine/core/Color.h"

/// One row of the ball catalogue: the number a ball carries, its size and its colour.
struct BallEntry {
    /// The ball's number and level; equal costs merge.
    int cost = 0;
    /// Uniform local scale of the ball; its radius is the collider's radius times this.
    float scale = 0.0f;
    /// Body colour of the ball and of the next-ball preview.
    engine::Color color = engine::Color::White();
};
