#pragma once

// The full board that the play and drawn-frame benchmarks time: the real main scene with 150
// awake balls in play. Sleeping is off for the world and the balls are let in without a merge
// callback, so neither a settling pile nor merges can shrink what is timed.

#include <benchmark/benchmark.h>

class BallManager;

namespace engine {
class Engine;
}

namespace bench {

constexpr int kBoardBalls = 150;

struct Board {
    int inPlay = 0;  // active, simulated, collider in the simulation
    int awake = 0;
};

/// The balls on the board: the held ball at the top is not simulated and does not count.
Board CountBoard(BallManager& balls);

/// Loads the main scene (random draw seeded with 1), plays into the first game, turns sleeping
/// off and lets in rows of eleven 1s and 2s well below the deadline every third of a second
/// until 150 are in. The pile settles as far as an awake pile does in the frames the caller
/// runs next. False (the benchmark stopped) when the pool gave no ball.
bool LetInBoardOf150(benchmark::State& state, engine::Engine& engine);

/// The board as claimed: 150 balls in play, all awake, the game running and not frozen.
/// `when` ends each message ("before timing").
bool BoardAsClaimed(benchmark::State& state, BallManager& balls, const char* when);

}  // namespace bench
