/*
 * Fills the main scene with a known load and reports whether it is still there. LetInBoardOf150
 * must run first, since it loads the scene that creates the BallManager singleton; the caller then
 * runs its own settling frames and passes the manager to BoardAsClaimed, which counts afresh
 * through CountBoard at each call. Failures go through bench::Require, so a false result means the
 * benchmark is already stopped and the caller just returns.
 */
#include "BoardOf150.h"

#include <string>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "framework/Object/VObjectPooler.h"
#include "scene/MainScene.h"

#include "BenchCheck.h"

namespace bench {

// With no pool the counts stay zero, so BoardAsClaimed fails with "0 balls in play" instead of
// dereferencing null.
Board CountBoard(BallManager& balls) {
    Board board;
    VT::LIBRARY::VObjectPooler* pool = balls.ballPooler.Get();
    if (pool == nullptr) return board;
    for (engine::SceneObject* child : pool->GetSceneObject().Children()) {
        if (!child->ActiveInHierarchy() || child->GetComponent<BallPrefab>() == nullptr) continue;
        auto* rigid = child->GetComponent<engine::Rigidbody>();
        auto* collider = child->GetComponent<engine::CircleCollider>();
        if (rigid == nullptr || collider == nullptr || !rigid->IsSimulated() ||
            !collider->IsSimulated())
            continue;
        ++board.inPlay;
        board.awake += rigid->IsAwake() ? 1 : 0;
    }
    return board;
}

bool LetInBoardOf150(benchmark::State& state, engine::Engine& engine) {
    engine::Random::InitState(1);
    engine.LoadScene(scene::MainScene::Build);
    for (int i = 0; i < 100; ++i)
        engine.RunFrame();  // the opening, then the first game
    engine.Physics().SetAllowSleeping(false);
    BallManager& balls = *BallManager::Instance();

    // The pile the rows make stays well under the deadline (a game over fails the checks).
    constexpr int kPerRow = 11;
    // Eleven equal slots across the drag range, a ball in the middle of each: column 0 sits half a
    // slot inside the left limit, column 10 half a slot inside the right.
    constexpr float kSpacing = 2.0f * GameConfig::DragLimitPos / kPerRow;
    for (int made = 0; made < kBoardBalls;) {
        for (int column = 0; column < kPerRow && made < kBoardBalls; ++column, ++made) {
            const float x =
                -GameConfig::DragLimitPos + kSpacing * (static_cast<float>(column) + 0.5f);
            // made is 11 * row + column, so the sum is 12 * row + column and its parity is the
            // column's: ball 11 gets (11 + 1) % 2 = 0, as ball 0 does.
            BallPrefab* ball = balls.GetBall((made + made / kPerRow) % 2, {x, 3.0f, 0.0f}, true);
            if (!Require(state, ball != nullptr, "no ball from the pool")) return false;
            ball->SetBall(*ball->Entry, {});  // no merge callback: equal balls just touch
        }
        // Lets a row fall clear of the spawn height before the next one. 150 balls make 13 full
        // rows and one of 7.
        for (int i = 0; i < 20; ++i)
            engine.RunFrame();
    }
    return true;
}

bool BoardAsClaimed(benchmark::State& state, BallManager& balls, const char* when) {
    const Board board = CountBoard(balls);
    const std::string at = std::string(" ") + when;
    // The chain stops at the first check that fails, so only one message is reported.
    return Require(state, board.inPlay == kBoardBalls,
                   std::to_string(board.inPlay) + " balls in play" + at + ", not 150") &&
           Require(state, board.awake == kBoardBalls,
                   std::to_string(board.awake) + " of 150 balls awake" + at) &&
           Require(state, !GameManager::Instance().IsGameOver(), "game over" + at) &&
           Require(state, engine::Time::TimeScale() == 1.0f, "play frozen" + at);
}

}  // namespace bench
