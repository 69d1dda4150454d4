#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/physics/PhysicsFixture.h"

using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace physics_test {
namespace {

class Body : public PhysicsFixture {};

TEST_F(Body, GrowingBallPushesUpWithoutTouchingAfresh) {
    Floor();
    SceneObject& ball = Ball("Ball", 0.0f, 0.5f);
    RunSeconds(1.0);
    journal.clear();
    // A merged ball grows into its size over a few frames.
    for (int frame = 1; frame <= 10; ++frame) {
        float scale = 1.0f + 0.1f * static_cast<float>(frame);
        ball.GetTransform().SetLocalScale({scale, scale, scale});
        RunFrames(1);
    }
    RunSeconds(1.0);
    EXPECT_NEAR(ball.GetTransform().Position().y, 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(ball.GetComponent<engine::CircleCollider>()->WorldRadius(), 1.0f);
    EXPECT_THAT(Hooks("Begin"), IsEmpty()) << "the touch carried on while the ball grew";
}

TEST_F(Body, ColliderOnAChildMovesWithTheParentsBodyAndHearsForItself) {
    Floor();
    SceneObject& parent = GetScene().CreateObject("Parent");
    parent.GetTransform().SetPosition({0.0f, 3.0f, 0.0f});
    engine::Rigidbody& body = parent.AddComponent<engine::Rigidbody>();
    body.freezeRotation = true;
    SceneObject& foot = GetScene().CreateObject("Foot", &parent);
    foot.GetTransform().SetLocalPosition({0.0f, -1.0f, 0.0f});
    engine::CircleCollider& collider = foot.AddComponent<engine::CircleCollider>();
    collider.radius = 0.25f;
    foot.AddComponent<Listener>(journal);
    EXPECT_EQ(collider.AttachedRigidbody(), &body);
    RunSeconds(2.0);
    EXPECT_THAT(Take(), UnorderedElementsAre("Foot:Begin:Floor", "Floor:Begin:Foot"));
    // The foot (1 below the parent, radius 0.25) rests on the floor.
    EXPECT_NEAR(parent.GetTransform().Position().y, 1.25f, 0.02f);
    EXPECT_NEAR(foot.GetTransform().Position().y, 0.25f, 0.02f);
}

TEST_F(Body, RigidbodyAddedLaterTakesOverAStaticCollider) {
    Floor();
    SceneObject& crate = GetScene().CreateObject("Crate");
    crate.GetTransform().SetPosition({0.0f, 3.0f, 0.0f});
    engine::BoxCollider& collider = crate.AddComponent<engine::BoxCollider>();
    RunFrames(30);
    EXPECT_EQ(crate.GetTransform().Position().y, 3.0f) << "static without a body";
    engine::Rigidbody& body = crate.AddComponent<engine::Rigidbody>();
    EXPECT_EQ(collider.AttachedRigidbody(), &body);
    RunSeconds(2.0);
    EXPECT_NEAR(crate.GetTransform().Position().y, 0.5f, 0.02f);
    // Without the body again, it stays where it was left.
    GetScene().Destroy(body);
    RunFrames(1);
    EXPECT_EQ(collider.AttachedRigidbody(), nullptr);
    crate.GetTransform().SetPosition({0.0f, 3.0f, 0.0f});
    RunFrames(30);
    EXPECT_EQ(crate.GetTransform().Position().y, 3.0f);
    EXPECT_TRUE(collider.IsSimulated());
}

struct MassCase {
    const char* what;
    bool useAutoMass;
    float mass;
    float radius;
    float density;
    float expectedKg;
};

class Mass : public PhysicsFixture, public testing::WithParamInterface<MassCase> {};

TEST_P(Mass, DecidesHowAnImpulseMovesTheBody) {
    const MassCase& c = GetParam();
    SceneObject& ball = Ball("Ball", 0.0f, 5.0f, c.radius);
    engine::Rigidbody& body = BodyOf(ball);
    body.useAutoMass = c.useAutoMass;
    body.mass = c.mass;
    body.gravityScale = 0.0f;
    ball.GetComponent<engine::CircleCollider>()->density = c.density;
    RunFrames(1);  // fields are taken up at the next step
    EXPECT_NEAR(body.ResolvedMass(), c.expectedKg, c.expectedKg * 1e-4f);
    body.AddImpulse({2.0f, 0.0f});
    EXPECT_NEAR(body.LinearVelocity().x, 2.0f / c.expectedKg, 1e-4f);
}

constexpr float kPi = std::numbers::pi_v<float>;

INSTANTIATE_TEST_SUITE_P(
    Kinds, Mass,
    testing::Values(MassCase{"SetMassWhateverTheSize", false, 2.0f, 1.5f, 1.0f, 2.0f},
                    MassCase{"FromAreaAndDensity", true, 2.0f, 1.0f, 3.0f, 3.0f * kPi},
                    MassCase{"FromAreaOfAScaledRadius", true, 1.0f, 0.5f, 1.0f, 0.25f * kPi}),
    WhatName());

TEST_F(Body, BodyTypeAndSettingsAreTakenUpAtTheNextStep) {
    SceneObject& ball = Ball("Ball", 0.0f, 5.0f);
    engine::Rigidbody& body = BodyOf(ball);
    body.bodyType = engine::BodyType::Kinematic;
    body.SetLinearVelocity({1.0f, 0.0f});
    RunSeconds(1.0);
    Vector3 moved = ball.GetTransform().Position();
    EXPECT_NEAR(moved.x, 1.0f, 1e-3f);
    EXPECT_EQ(moved.y, 5.0f) << "a kinematic body ignores gravity";
    body.bodyType = engine::BodyType::Dynamic;
    body.gravityScale = 2.0f;
    body.SetLinearVelocity({0.0f, 0.0f});
    RunSeconds(1.0);
    // Semi-implicit Euler over 60 steps at 2 g: v = 19.62, y drop = g·dt²·n(n+1)/2·2.
    EXPECT_NEAR(body.LinearVelocity().y, -19.62f, 1e-2f);
    EXPECT_NEAR(ball.GetTransform().Position().y, 5.0f - 9.81f * 2.0f / 3600.0f * 1830.0f, 1e-2f);
}

// Sleeping: a settled board must stop costing solver time. Balls of random sizes are dropped
// one every 10 steps into a U 17 wide, as in play; soon after it has come to rest the pile must
// be asleep, and not frozen into overlaps.
struct SettleCase {
    const char* what;
    int balls;
    float bounciness;
    float smallest;  // radii from smallest to largest
    float largest;
    float dropLeft;       // drops spread over x from dropLeft to 8.5
    float settleSeconds;  // allowed once the pile has come to rest
    float overlap;        // the deepest overlap allowed once asleep, as a share of a radius
};

class Sleep : public PhysicsFixture, public testing::WithParamInterface<SettleCase> {
protected:
    static constexpr float kHalfWidth = 8.5f;

    std::vector<Ref<SceneObject>> Pile(int balls, float bounciness, float smallest = 0.4f,
                                       float largest = 1.6f, float dropLeft = -kHalfWidth) {
        Floor(19.0f);
        Wall("LeftWall", -kHalfWidth - 0.5f, 17.0f, {1.0f, 34.0f});
        Wall("RightWall", kHalfWidth + 0.5f, 17.0f, {1.0f, 34.0f});
        std::mt19937 random(1);
        auto unit = [&random] { return static_cast<float>(random() >> 8) / 16777216.0f; };
        std::vector<Ref<SceneObject>> pile;
        for (int i = 0; i < balls; ++i) {
            float radius = smallest + (largest - smallest) * unit();
            float left = std::max(dropLeft, -kHalfWidth) + radius;
            float x = left + (kHalfWidth - radius - left) * unit();
            SceneObject& ball = Ball("Ball", x, 32.0f, radius);
            ball.GetComponent<engine::CircleCollider>()->bounciness = bounciness;
            ball.GetComponent<engine::CircleCollider>()->friction = 0.3f;
            pile.emplace_back(&ball);
            RunFrames(10);
        }
        return pile;
    }
    static int Awake(const std::vector<Ref<SceneObject>>& pile) {
        int awake = 0;
        for (const Ref<SceneObject>& ball : pile)
            awake += BodyOf(*ball).IsAwake() ? 1 : 0;
        return awake;
    }
    static float Radius(const Ref<SceneObject>& ball) {
        return ball->GetComponent<engine::CircleCollider>()->WorldRadius();
    }
    // The deepest overlap of two balls, or of a ball and the floor or a wall, as a fraction
    // of the smaller radius involved.
    static float WorstOverlap(const std::vector<Ref<SceneObject>>& pile) {
        float worst = 0.0f;
        for (std::size_t i = 0; i < pile.size(); ++i) {
            Vector3 a = pile[i]->GetTransform().Position();
            float ra = Radius(pile[i]);
            worst = std::max({worst, (ra - a.y) / ra, (ra - (a.x + kHalfWidth)) / ra,
                              (ra - (kHalfWidth - a.x)) / ra});
            for (std::size_t j = i + 1; j < pile.size(); ++j) {
                Vector3 b = pile[j]->GetTransform().Position();
                float rb = Radius(pile[j]);
                float gap = std::hypot(a.x - b.x, a.y - b.y) - ra - rb;
                worst = std::max(worst, -gap / std::min(ra, rb));
            }
        }
        return worst;
    }
    // Runs until half a second passes in which no ball ends up more than 1 cm from where it
    // began (trembling in place is rest), at most `limit` seconds.
    void UntilAtRest(const std::vector<Ref<SceneObject>>& pile, double limit) {
        for (int window = 0; window < static_cast<int>(limit * 2.0); ++window) {
            std::vector<Vector3> before;
            for (const Ref<SceneObject>& ball : pile)
                before.push_back(ball->GetTransform().Position());
            RunFrames(30);
            float most = 0.0f;
            for (std::size_t i = 0; i < pile.size(); ++i) {
                Vector3 moved = pile[i]->GetTransform().Position() - before[i];
                most = std::max(most, std::hypot(moved.x, moved.y));
            }
            if (most < 0.01f) return;
        }
        FAIL() << "the pile is still moving " << limit << " s after the last drop";
    }
};

TEST_P(Sleep, SettledPileFallsAsleepWithoutOverlapsAndWakesWhenHit) {
    const SettleCase& c = GetParam();
    std::vector<Ref<SceneObject>> pile =
        Pile(c.balls, c.bounciness, c.smallest, c.largest, c.dropLeft);
    ASSERT_NO_FATAL_FAILURE(UntilAtRest(pile, 20.0));
    RunSeconds(c.settleSeconds);
    ASSERT_EQ(Awake(pile), 0) << "still awake " << c.settleSeconds << " s after coming to rest";
    EXPECT_LT(WorstOverlap(pile), c.overlap);
    // Asleep means still: the poses no longer change.
    std::vector<Vector3> before;
    for (const Ref<SceneObject>& ball : pile)
        before.push_back(ball->GetTransform().Position());
    RunFrames(30);
    for (std::size_t i = 0; i < pile.size(); ++i)
        EXPECT_EQ(pile[i]->GetTransform().Position(), before[i]) << i;
    // A ball dropped on top wakes the group it lands on.
    // Watched frame by frame: a woken group that calms down sleeps again within seconds.
    Ball("Dropped", 0.0f, 33.0f, 1.0f);
    int mostAwake = 0;
    for (int frame = 0; frame < 180; ++frame) {
        RunFrames(1);
        mostAwake = std::max(mostAwake, Awake(pile));
    }
    EXPECT_GT(mostAwake, 0);
    // The balls it wakes are moved on screen too, not only in Box2D.
    int moved = 0;
    for (std::size_t i = 0; i < pile.size(); ++i) {
        Vector3 shift = pile[i]->GetTransform().Position() - before[i];
        moved += std::hypot(shift.x, shift.y) > 0.01f ? 1 : 0;
    }
    EXPECT_GT(moved, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Piles, Sleep,
    testing::Values(SettleCase{"FullPile", 100, 0.0f, 0.4f, 1.6f, -8.5f, 3.0f, 0.02f},
                    // Box2D alone keeps this one trembling for good. Its own island sleep
                    // takes it with a pair still about 2.5% into each other.
                    SettleCase{"FullBouncyPile", 100, 0.1f, 0.4f, 1.6f, -8.5f, 3.0f, 0.03f},
                    // Everything dropped near the right wall: a heap leaning on it.
                    SettleCase{"HeapAgainstAWall", 100, 0.1f, 0.4f, 1.0f, 5.0f, 3.0f, 0.02f}),
    WhatName());
// No row for 400 balls of radius 0.3 to 0.7 (a pile some 20 rows deep, far beyond any board):
// there Box2D's own solver holds the bottom rows about 1 cm into each other and the floor
// under the weight above, 3.3% of a 0.31 ball 10 s after the last drop, and pushes it out by
// only 0.01% every half second. More solver work barely helps (3.0% at 8 position iterations,
// 2.7% at 20, 2.3% at 20 velocity iterations); mass by area makes it worse (3.9%: the small
// balls are the light ones). So such a pile never comes under the 1.5% that sleeping asks,
// and stays awake; a board of the game's own balls (tests/Scripts/DropPhysicsTest.cpp) sleeps.

TEST_F(Sleep, NothingSleepsWhenSleepingIsOff) {
    Physics().SetAllowSleeping(false);
    std::vector<Ref<SceneObject>> pile = Pile(20, 0.0f);
    RunSeconds(3.0);
    EXPECT_EQ(Awake(pile), 20);
}

// A sleeping body costs nothing at a step, yet whatever game code does to it, or under it,
// still reaches Box2D and moves it as it would an awake one. Each case acts on a ball asleep
// on a floor, with its parent at the origin, and says where the ball is 1 s later.
struct WakeCase {
    const char* what;
    std::function<void(SceneObject& ball, SceneObject& parent, SceneObject& floor)> act;
    float x, y;  // where the ball is afterwards
    float tolerance;
};

class AsleepBall : public PhysicsFixture, public testing::WithParamInterface<WakeCase> {};

TEST_P(AsleepBall, StillFollowsWhatGameCodeDoes) {
    SceneObject& floor = Floor();
    SceneObject& parent = GetScene().CreateObject("Parent");
    SceneObject& ball = Ball("Ball", 0.0f, 0.5f);
    ball.SetParent(&parent);
    RunSeconds(2.0);
    ASSERT_FALSE(BodyOf(ball).IsAwake());
    RunFrames(30);  // asleep for a while: no longer looked at by the step
    GetParam().act(ball, parent, floor);
    RunSeconds(1.0);
    Vector3 at = ball.GetTransform().Position();
    EXPECT_NEAR(at.x, GetParam().x, GetParam().tolerance);
    EXPECT_NEAR(at.y, GetParam().y, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AsleepBall,
    testing::Values(WakeCase{"MovedByGameCodeFallsFromThere",
                             [](SceneObject& ball, SceneObject&, SceneObject&) {
                                 ball.GetTransform().SetPosition({3.0f, 2.0f, 0.0f});
                             },
                             3.0f, 0.5f, 0.02f},
                    WakeCase{"MovedWithItsParentFallsFromThere",
                             [](SceneObject&, SceneObject& parent, SceneObject&) {
                                 parent.GetTransform().SetPosition({-4.0f, 2.0f, 0.0f});
                             },
                             -4.0f, 0.5f, 0.02f},
                    // Free fall for 1 s from the floor it lost: y = 0.5 - g·dt²·n(n+1)/2.
                    WakeCase{"FallsWhenTheFloorUnderItGoes",
                             [](SceneObject&, SceneObject&, SceneObject& floor) {
                                 floor.GetTransform().SetPosition({0.0f, -50.0f, 0.0f});
                             },
                             0.0f, 0.5f - 9.81f / 3600.0f * 1830.0f, 0.05f},
                    WakeCase{"PushedByAVelocity",
                             [](SceneObject& ball, SceneObject&, SceneObject&) {
                                 BodyOf(ball).gravityScale = 0.0f;
                                 BodyOf(ball).SetLinearVelocity({0.0f, 2.0f});
                             },
                             0.0f, 2.5f, 0.02f},
                    WakeCase{"PushedByAnImpulse",
                             [](SceneObject& ball, SceneObject&, SceneObject&) {
                                 BodyOf(ball).gravityScale = 0.0f;
                                 BodyOf(ball).AddImpulse({0.0f, 2.0f});
                             },
                             0.0f, 2.5f, 0.02f},
                    // The new setting is taken up asleep; woken, the ball rises under it.
                    WakeCase{"WokenUnderGravityTurnedOver",
                             [](SceneObject& ball, SceneObject&, SceneObject&) {
                                 BodyOf(ball).gravityScale = -1.0f;
                                 BodyOf(ball).WakeUp();
                             },
                             0.0f, 0.5f + 9.81f / 3600.0f * 1830.0f, 0.05f},
                    // Made kinematic it wakes (as Box2D has it) and keeps the velocity it is given.
                    WakeCase{"MadeKinematic",
                             [](SceneObject& ball, SceneObject&, SceneObject&) {
                                 BodyOf(ball).bodyType = engine::BodyType::Kinematic;
                                 BodyOf(ball).SetLinearVelocity({1.0f, 0.0f});
                             },
                             1.0f, 0.5f, 0.02f},
                    WakeCase{"SimulatedAgainAfterAMove",
                             [](SceneObject& ball, SceneObject&, SceneObject&) {
                                 BodyOf(ball).SetSimulated(false);
                                 ball.GetTransform().SetPosition({2.0f, 3.0f, 0.0f});
                                 BodyOf(ball).SetSimulated(true);
                             },
                             2.0f, 0.5f, 0.02f}),
    WhatName());

// Box2D pairs touches in the order of its proxy ids, which a world reuses as bodies come and
// go: a scene loaded again must play exactly as it does on a fresh engine, or a game started by
// reloading would not replay in a fresh process.
class Reload : public PhysicsFixture {
protected:
    void Pile(int balls) {
        Floor(8.0f);
        Wall("Left", -4.5f, 5.0f, {1.0f, 10.0f});
        Wall("Right", 4.5f, 5.0f, {1.0f, 10.0f});
        for (int i = 0; i < balls; ++i)
            Ball(("Ball " + std::to_string(i)).c_str(), -3.0f + 0.37f * static_cast<float>(i % 16),
                 1.0f + 0.9f * static_cast<float>(i / 16),
                 0.3f + 0.02f * static_cast<float>(i % 5));
    }
    std::vector<engine::Vector3> PlayPile() {
        GetEngine().LoadScene([this](engine::Scene&) { Pile(40); });
        RunFrames(120);
        std::vector<engine::Vector3> at;
        for (engine::SceneObject* root : GetScene().Roots())
            at.push_back(root->GetTransform().Position());
        return at;
    }
};

TEST_F(Reload, ASceneLoadedAgainPlaysAsOnAFreshEngine) {
    const std::vector<engine::Vector3> fresh = PlayPile();
    // Another scene in between leaves the world's free proxies in another order, and its
    // own settings.
    GetEngine().LoadScene([this](engine::Scene&) { Pile(70); });
    Physics().SetGravity({0.0f, -35.0f});
    Physics().SetAllowSleeping(false);
    RunFrames(30);
    const std::vector<engine::Vector3> again = PlayPile();
    ASSERT_EQ(again.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(again[i].x, fresh[i].x) << i;
        EXPECT_EQ(again[i].y, fresh[i].y) << i;
    }
}

}  // namespace
}  // namespace physics_test
