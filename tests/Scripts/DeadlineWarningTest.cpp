// The deadline line's warning, through the authored main scene: real balls piled up by real
// physics until one rests just under the line.

#include "Scripts/DeadlineWarning.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameManager.h"
#include "engine/core/Color.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/SpriteRenderer.h"
#include "support/MainSceneFixture.h"

namespace {

using engine::SceneObject;

// The catalogue's diameters by cost (index 1 is cost 1).
constexpr float kDiameters[] = {0.0f,  1.0f,  1.35f, 1.75f, 2.2f, 2.7f,
                                3.25f, 3.85f, 4.5f,  5.2f,  6.0f};

class DeadlineWarnings : public main_scene_testing::MainSceneFixture {
protected:
    void Launch() {
        MainSceneFixture::Launch();
        warning = Find("Deadline Warning").GetComponent<DeadlineWarning>();
        line = Find("Deadline Line").GetComponent<engine::SpriteRenderer>();
        calm = line->color;
        lineY = line->GetTransform().Position().y;
        BallManager::Instance()->StopSpawn();
    }
    // The top of the highest landed ball that is not merging, and its x.
    engine::Vector2 HighestLandedTop() {
        engine::Vector2 highest{0.0f, -1e9f};
        for (SceneObject* object : Find("Ball Pool").Children()) {
            auto* ball = object->GetComponent<BallPrefab>();
            if (!object->ActiveInHierarchy() || !ball->IsCanDead() || ball->IsMerging()) continue;
            const engine::Vector3 at = object->GetTransform().Position();
            const float top = at.y + ball->Radios() * object->GetTransform().LossyScale().y;
            if (top > highest.y) highest = {at.x, top};
        }
        return highest;
    }
    // Lets go of a ball at the top, as the player's drop does.
    static void Drop(int cost, float x, float y = 11.0f) {
        BallPrefab* ball = BallManager::Instance()->GetBall(cost - 1, {x, y, 0.0f}, false);
        ASSERT_NE(ball, nullptr);
        ball->SetActiveSimultion(true);
    }

    DeadlineWarning* warning = nullptr;
    engine::SpriteRenderer* line = nullptr;
    engine::Color calm;
    float lineY = 0.0f;
};

TEST_F(DeadlineWarnings, TheLineWarnsWhileALandedBallRestsJustBelowItAndCalmsWhenTheBoardDrops) {
    Launch();
    // A pile of big balls, each neighbour of another number, settled across the floor.
    struct Placed {
        int cost;
        float x;
        float y;
    };
    for (const Placed& p :
         {Placed{9, -5.6f, -9.3f}, Placed{10, 0.0f, -8.9f}, Placed{9, 5.6f, -9.3f},
          Placed{8, -3.0f, -3.5f}, Placed{7, 3.2f, -3.5f}, Placed{10, -0.5f, 2.0f}})
        Drop(p.cost, p.x, p.y);
    RunSeconds(3.0);
    ASSERT_FALSE(warning->IsWarning()) << "the pile's top is at " << HighestLandedTop().y;
    ASSERT_LT(HighestLandedTop().y, lineY - 1.0f);

    // Then balls onto its top, one at a time, each about as wide as the room left under the
    // line (those that roll off fill the sides): the pile grows into the strip.
    bool warned = false;
    int drops = 0;
    for (; drops < 40 && !warned && !GameManager::Instance().IsGameOver(); ++drops) {
        const engine::Vector2 peak = HighestLandedTop();
        int cost = 1;
        while (cost < 9 && kDiameters[cost] < lineY - 0.15f - peak.y)
            ++cost;
        Drop(cost, peak.x + (drops % 2 == 0 ? 0.3f : -0.3f));
        for (int frame = 0; frame < 120 && !warned; ++frame) {
            RunFrames(1);
            warned = warning->IsWarning();
        }
    }
    ASSERT_TRUE(warned) << "after " << drops << " drops";
    EXPECT_FALSE(GameManager::Instance().IsGameOver()) << "a warning, not the end";
    const float top = HighestLandedTop().y;
    EXPECT_GE(top, lineY - 1.0f) << "a resting ball's top is within a small ball of the line";
    EXPECT_LT(top, lineY);

    // It brightens and pulses: the line's look moves from frame to frame, always hotter.
    RunSeconds(0.3);
    const engine::Color a = line->color;
    RunSeconds(0.13);
    const engine::Color b = line->color;
    EXPECT_GT(a.a, calm.a);
    EXPECT_GT(b.a, calm.a);
    EXPECT_NE(a, b) << "pulsing";
    EXPECT_GT(line->GetTransform().LocalScale().y, 0.0f);

    // The board drops (cleared for a new game here): calm again, exactly as authored.
    GameManager::Instance().Restart();
    RunFrames(2);
    EXPECT_FALSE(warning->IsWarning());
    RunSeconds(0.5);
    EXPECT_EQ(line->color, calm);
}

TEST_F(DeadlineWarnings, ABallStillFallingOrMovingFastDoesNotWarn) {
    Launch();
    // Let go just under the line: it passes the strip at once, before it has landed.
    BallPrefab* ball = BallManager::Instance()->GetBall(1, {0.0f, lineY - 0.5f, 0.0f}, false);
    ASSERT_NE(ball, nullptr);
    ball->SetActiveSimultion(true);
    for (int frame = 0; frame < 90; ++frame) {
        RunFrames(1);
        EXPECT_FALSE(warning->IsWarning()) << "frame " << frame;
    }
    EXPECT_TRUE(ball->IsCanDead());
}

}  // namespace
