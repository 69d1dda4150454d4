/*
 * Runs small scenes frame by frame and checks which contact hooks are delivered, to whom and in
 * what order, and where the bodies end up. Listeners write the hooks they hear into a journal as
 * hearer:hook:other, which Take or Hooks reads back. The parameterised tests supply a function
 * that changes the world, either between frames or from inside a hook, and check what is still
 * heard afterwards. The last tests replay the same scene after Relaunch and demand the same
 * result: first the order of events, then the poses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Time.h"
#include "engine/physics/PhysicsFixture.h"

using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace physics_test {
namespace {

class Contact : public PhysicsFixture {};

TEST_F(Contact, FallingBallLandsOnceAndBothSidesHearTheOther) {
    Floor();
    SceneObject& ball = Ball("Ball", 0.0f, 3.0f);
    RunSeconds(2.0);
    // Take also empties the journal, so the check after the extra second sees new hooks only.
    EXPECT_THAT(Take(), UnorderedElementsAre("Ball:Begin:Floor", "Floor:Begin:Ball"));
    Vector3 rest = ball.GetTransform().Position();
    EXPECT_NEAR(rest.y, 0.5f, 0.02f) << "the body's pose is written back to the object";
    EXPECT_NEAR(rest.x, 0.0f, 1e-4f);
    EXPECT_NEAR(BodyOf(ball).LinearVelocity().y, 0.0f, 0.01f);
    RunSeconds(1.0);
    EXPECT_THAT(Take(), IsEmpty()) << "resting is not touching again";
}

// A box collides where its size says: Box2D's polygon skin must not stand proud of it. A ball
// rests on the floor's face, and one dropped grazing a wall's face (over its top corner) falls
// straight past it.
TEST_F(Contact, BoxesCollideAtTheFacesTheirSizeGives) {
    Floor();
    Wall("Wall", 1.5f, 2.0f, {1.0f, 4.0f});  // inner face at x = 1, top at y = 4
    SceneObject& resting = Ball("Resting", -3.0f, 1.0f);
    // Radius 0.5 at x = 0.5 puts the ball's edge exactly at the wall's inner face, x = 1; a face
    // standing out further than that would push the ball left.
    SceneObject& grazing = Ball("Grazing", 0.5f, 6.0f);
    RunSeconds(2.0);
    EXPECT_NEAR(resting.GetTransform().Position().y, 0.5f, 0.006f);
    EXPECT_NEAR(grazing.GetTransform().Position().x, 0.5f, 0.006f);
    EXPECT_NEAR(grazing.GetTransform().Position().y, 0.5f, 0.006f);
}

// A ball held against the floor (and inside a zone) is taken out of the simulation one way,
// brought back, taken out and brought back again.
struct ExclusionCase {
    const char* what;
    // Passing false takes the ball out and true brings it back; the rows do it through the body,
    // the collider or the object itself.
    std::function<void(SceneObject&, bool takePart)> set;
};

class Exclusion : public PhysicsFixture, public testing::WithParamInterface<ExclusionCase> {};

TEST_P(Exclusion, TakesNoPartWhileOutAndTouchesAfreshOnReturn) {
    Floor();
    // The zone spans y from -0.5 to 1.5, so the ball at 0.4 is inside it and stays inside after
    // the floor pushes it up.
    Zone("Zone", 0.0f, 0.5f, {4.0f, 2.0f});
    // Overlapping the floor a little, weightless: it stays in touch once pushed out.
    SceneObject& ball = Ball("Ball", 0.0f, 0.4f);
    BodyOf(ball).gravityScale = 0.0f;
    GetParam().set(ball, false);
    RunFrames(20);
    EXPECT_THAT(Take(), IsEmpty());
    EXPECT_FALSE(ColliderOf(ball).IsSimulated());

    // The second round shows that leaving cleared the old touches: a pair still remembered would
    // give no new Begin or Enter.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        GetParam().set(ball, true);
        RunFrames(20);
        std::vector<std::string> heard = Take();
        // Stay hooks repeat while the ball is in the zone, so their number depends on the frames
        // run; they are dropped before comparing.
        std::erase_if(heard, [](const std::string& h) { return h.find(":Stay:") != h.npos; });
        EXPECT_THAT(heard, UnorderedElementsAre("Ball:Begin:Floor", "Floor:Begin:Ball",
                                                "Ball:Enter:Zone", "Zone:Enter:Ball"));
        GetParam().set(ball, false);
        RunFrames(5);
        // Only the zone is left to hear that the ball went.
        EXPECT_THAT(Take(), ElementsAre("Zone:Exit:Ball"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Exclusion,
    testing::Values(
        ExclusionCase{"NotSimulated",
                      [](SceneObject& ball, bool on) { BodyOf(ball).SetSimulated(on); }},
        ExclusionCase{"ColliderDisabled",
                      [](SceneObject& ball, bool on) { ColliderOf(ball).SetEnabled(on); }},
        ExclusionCase{"ObjectInactive", [](SceneObject& ball, bool on) { ball.SetActive(on); }}),
    WhatName());

TEST_F(Contact, NotSimulatedBodyStaysPutAndKeepsItsVelocity) {
    SceneObject& ball = Ball("Ball", 0.0f, 5.0f);
    engine::Rigidbody& body = BodyOf(ball);
    body.SetLinearVelocity({3.0f, 0.0f});
    body.SetSimulated(false);
    RunFrames(30);
    // No tolerance is given: with the body out of the simulation, neither gravity nor its velocity
    // of 3 may shift it.
    EXPECT_EQ(ball.GetTransform().Position(), Vector3(0.0f, 5.0f, 0.0f));
    // Moved by game code while out, as a pool does: it starts again from there.
    ball.GetTransform().SetPosition({-4.0f, 8.0f, 0.0f});
    body.SetSimulated(true);
    RunFrames(1);
    Vector3 moved = ball.GetTransform().Position();
    // One step of 1/60 s at 3 units per second adds 0.05, so x is -3.95.
    EXPECT_NEAR(moved.x, -4.0f + 3.0f / 60.0f, 1e-4f) << "the velocity from before is kept";
    EXPECT_LT(moved.y, 8.0f);
}

TEST_F(Contact, NothingMovesOrTouchesAtTimeScaleZero) {
    Floor();
    SceneObject& ball = Ball("Ball", 0.0f, 0.6f);
    engine::Time::SetTimeScale(0.0f);
    RunFrames(60);
    EXPECT_EQ(Physics().StepCount(), 0u);
    EXPECT_EQ(ball.GetTransform().Position(), Vector3(0.0f, 0.6f, 0.0f));
    EXPECT_THAT(Take(), IsEmpty());
    engine::Time::SetTimeScale(1.0f);
    // The ball's underside is 0.1 above the floor, a fall of about 0.14 s, so 30 frames (half a
    // second) are plenty.
    RunFrames(30);
    EXPECT_THAT(Take(), UnorderedElementsAre("Ball:Begin:Floor", "Floor:Begin:Ball"));
}

// Two weightless balls fly into each other; the first side to hear the touch reacts at once,
// before the second side's hook is due (as a merge does).
struct ReactionCase {
    const char* what;
    Listener::Reaction react;
    int hooksHeard;  // Begin hooks delivered for the one touch: 1 when the reaction takes a
                     // ball out before the second side's turn, else 2.
    std::function<void(engine::Scene&, SceneObject* first)> check;
};

class Reaction : public PhysicsFixture, public testing::WithParamInterface<ReactionCase> {
protected:
    // Builds the ball by hand instead of with Ball, which would add a plain listener of its own
    // and so write each touch to the journal twice.
    SceneObject& Flyer(const char* name, float x, float vx) {
        SceneObject& ball = GetScene().CreateObject(name);
        ball.GetTransform().SetPosition({x, 5.0f, 0.0f});
        engine::Rigidbody& body = ball.AddComponent<engine::Rigidbody>();
        body.gravityScale = 0.0f;
        body.SetLinearVelocity({vx, 0.0f});
        ball.AddComponent<engine::CircleCollider>();
        ball.AddComponent<Listener>(journal, [this](Listener& self, engine::Collider& other) {
            // The flag belongs to the fixture, so both balls share it: just the first hook runs
            // the reaction, and the second side's hook is only recorded.
            if (reacted_) return;
            reacted_ = true;
            GetParam().react(self, other);
        });
        return ball;
    }

    bool reacted_ = false;
};

TEST_P(Reaction, HooksMayChangeTheWorldWhileTheyAreDelivered) {
    // Held as Ref because a reaction may destroy a ball; Get then gives null, which the
    // DestroySelf row checks for.
    Ref<SceneObject> left = &Flyer("Left", -2.0f, 3.0f);
    Ref<SceneObject> right = &Flyer("Right", 2.0f, -3.0f);
    RunSeconds(1.0);
    std::vector<std::string> begins = Hooks("Begin");
    // A spawned ball touches others later; the pair's own touch is what counts here.
    std::erase_if(begins, [](const std::string& h) { return h.find("Spawn") != h.npos; });
    ASSERT_EQ(static_cast<int>(begins.size()), GetParam().hooksHeard)
        << testing::PrintToString(begins);
    bool leftFirst = begins.front() == "Left:Begin:Right";
    EXPECT_TRUE(leftFirst || begins.front() == "Right:Begin:Left");
    // The second side must hear the same touch, not a repeat for the first.
    if (begins.size() == 2) {
        EXPECT_EQ(begins[1], leftFirst ? "Right:Begin:Left" : "Left:Begin:Right");
    }
    RunSeconds(0.5);  // the frames after must be as sound as the one of the hook
    // Rows without a check leave the function empty, and calling an empty std::function would
    // throw.
    if (GetParam().check) GetParam().check(GetScene(), (leftFirst ? left : right).Get());
}

INSTANTIATE_TEST_SUITE_P(
    Reactions, Reaction,
    testing::Values(
        ReactionCase{
            "DeactivateSelf",
            [](Listener& self, engine::Collider&) { self.GetSceneObject().SetActive(false); },
            1,
            {}},
        ReactionCase{"DeactivateBoth",
                     [](Listener& self, engine::Collider& other) {
                         self.GetSceneObject().SetActive(false);
                         other.GetSceneObject().SetActive(false);
                     },
                     1,
                     {}},
        ReactionCase{"DisableOtherCollider",
                     [](Listener&, engine::Collider& other) { other.SetEnabled(false); },
                     1,
                     {}},
        ReactionCase{"StopSimulatingSelf",
                     [](Listener& self, engine::Collider&) {
                         self.GetSceneObject().GetComponent<engine::Rigidbody>()->SetSimulated(
                             false);
                     },
                     1,
                     {}},
        ReactionCase{"TeleportSelf",
                     [](Listener& self, engine::Collider&) {
                         auto* body = self.GetSceneObject().GetComponent<engine::Rigidbody>();
                         // Without gravity and with its velocity zeroed the ball holds its new
                         // place, so the check can still ask for (0, 20, 0) after the extra half
                         // second.
                         body->SetLinearVelocity({0.0f, 0.0f});
                         self.GetTransform().SetPosition({0.0f, 20.0f, 0.0f});
                     },
                     2,
                     [](engine::Scene&, SceneObject* first) {
                         ASSERT_NE(first, nullptr);
                         EXPECT_EQ(first->GetTransform().Position(), Vector3(0.0f, 20.0f, 0.0f))
                             << "the move in the hook wins over the pose of the step before";
                     }},
        ReactionCase{"SpawnBallOnTheSpot",
                     [](Listener& self, engine::Collider&) {
                         SceneObject& spawn =
                             self.GetSceneObject().GetScene().CreateObject("Spawn");
                         // The flyers travel along y = 5, so the spawn starts at about 5.6 and has
                         // to be higher once pushed away.
                         spawn.GetTransform().SetPosition(self.GetTransform().Position() +
                                                          Vector3(0.0f, 0.6f, 0.0f));
                         spawn.AddComponent<engine::Rigidbody>().gravityScale = 0.0f;
                         spawn.AddComponent<engine::CircleCollider>();
                     },
                     2,
                     [](engine::Scene& scene, SceneObject*) {
                         SceneObject* spawn = scene.Find("Spawn");
                         ASSERT_NE(spawn, nullptr);
                         EXPECT_TRUE(spawn->GetComponent<engine::Collider>()->IsSimulated());
                         // Made overlapping a ball, it has been pushed away since.
                         EXPECT_GT(spawn->GetTransform().Position().y, 5.6f);
                     }},
        ReactionCase{"DestroySelf",
                     [](Listener& self, engine::Collider&) {
                         // Destroying does not silence the touch as deactivating does: the second
                         // side is still told, hence 2 hooks. By the time of the check the Ref is
                         // null and one of the two objects is left.
                         self.GetSceneObject().GetScene().Destroy(self.GetSceneObject());
                     },
                     2,
                     [](engine::Scene& scene, SceneObject* first) {
                         EXPECT_EQ(first, nullptr);
                         EXPECT_EQ(scene.ObjectCount(), 1u);
                     }}),
    WhatName());

// The first of two listeners on one ball reacts to the touch; the second, on the same object,
// hears it only while the pair still takes part.
struct LaterListenerCase {
    const char* what;
    std::function<void(engine::Engine&, Listener& self, engine::Collider& other)> react;
    bool secondHears;
};

class LaterListener : public PhysicsFixture,
                      public testing::WithParamInterface<LaterListenerCase> {};

TEST_P(LaterListener, HearsTheTouchOnlyWhileThePairStillTakesPart) {
    // Filled by the noting listener alone, apart from the journal that the other listeners write
    // to.
    std::vector<Heard> second;
    bool reacted = false;
    // The balls' edges start 3 apart and close at 6 per second, so they meet after about 0.5 s,
    // well inside the 1 s run.
    for (auto [name, x, vx] : {std::tuple{"Left", -2.0f, 3.0f}, std::tuple{"Right", 2.0f, -3.0f}}) {
        SceneObject& ball = Ball(name, x, 5.0f);
        BodyOf(ball).gravityScale = 0.0f;
        BodyOf(ball).SetLinearVelocity({vx, 0.0f});
        if (std::string(name) != "Left") continue;
        // Ball() gave it a plain listener already; this one reacts, a third one notes.
        ball.AddComponent<Listener>(journal, [&](Listener& self, engine::Collider& other) {
            if (reacted) return;
            reacted = true;
            GetParam().react(GetEngine(), self, other);
        });
        // Added after the reacting one; the rows that expect silence rely on one object's
        // listeners being called in the order they were added.
        ball.AddComponent<Listener>(second);
    }
    RunSeconds(1.0);
    // Without this, balls that never met would leave the list empty and pass the rows that expect
    // silence.
    ASSERT_TRUE(reacted);
    std::vector<std::string> heard;
    for (const Heard& h : second)
        heard.push_back(h.Text());
    if (GetParam().secondHears) {
        EXPECT_THAT(heard, ElementsAre("Left:Begin:Right"));
    } else {
        EXPECT_THAT(heard, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reactions, LaterListener,
    testing::Values(
        LaterListenerCase{"NoReaction", [](engine::Engine&, Listener&, engine::Collider&) {}, true},
        LaterListenerCase{"DisableOwnCollider",
                          [](engine::Engine&, Listener& self, engine::Collider&) {
                              self.GetSceneObject().GetComponent<engine::Collider>()->SetEnabled(
                                  false);
                          },
                          false},
        LaterListenerCase{
            "StopSimulatingOther",
            [](engine::Engine&, Listener&, engine::Collider& other) {
                other.GetSceneObject().GetComponent<engine::Rigidbody>()->SetSimulated(false);
            },
            false},
        LaterListenerCase{"UnloadTheScene",
                          [](engine::Engine& engine, Listener&, engine::Collider&) {
                              // The reacting ball's remaining listener must not be called once its
                              // scene has been replaced, even though the touch was already being
                              // delivered.
                              engine.LoadScene([](engine::Scene&) {});
                          },
                          false}),
    WhatName());

// Two balls reach a third from either side in the same step.
class Simultaneous : public PhysicsFixture {
protected:
    // Starts from an empty scene and journal, so that a second call repeats the first from the
    // same state, then returns a copy of the hooks heard.
    std::vector<Heard> Run() {
        GetEngine().LoadScene([](engine::Scene&) {});
        journal.clear();
        for (auto [name, x, vx] :
             {std::tuple{"Left", -2.0f, 3.0f}, std::tuple{"Middle", 0.0f, 0.0f},
              std::tuple{"Right", 2.0f, -3.0f}}) {
            // Left and Right mirror each other around Middle, so both close a gap of 1 at 3 per
            // second and arrive in the same step.
            SceneObject& ball = Ball(name, x, 5.0f);
            BodyOf(ball).gravityScale = 0.0f;
            BodyOf(ball).SetLinearVelocity({vx, 0.0f});
        }
        RunSeconds(1.0);
        return journal;
    }
};

TEST_F(Simultaneous, GiveDistinctEventsInTheSameStableOrder) {
    std::vector<Heard> first = Run();
    std::vector<std::string> texts;
    for (const Heard& heard : first) {
        texts.push_back(heard.Text());
        EXPECT_EQ(heard.step, first.front().step) << "both touches begin in one step";
    }
    // The order is left free here; the comparison with the second run below is what pins it, index
    // by index.
    EXPECT_THAT(texts, UnorderedElementsAre("Middle:Begin:Left", "Left:Begin:Middle",
                                            "Middle:Begin:Right", "Right:Begin:Middle"));
    Relaunch();
    std::vector<Heard> second = Run();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(second[i].Text(), first[i].Text()) << i;
}

TEST_F(Contact, SameInputGivesTheSameBoardBitForBit) {
    auto drop = [this] {
        GetEngine().LoadScene([](engine::Scene&) {});
        Floor(10.0f);
        Wall("LeftWall", -5.5f, 5.0f, {1.0f, 10.0f});
        Wall("RightWall", 5.5f, 5.0f, {1.0f, 10.0f});
        std::vector<Ref<SceneObject>> balls;
        for (int i = 0; i < 30; ++i) {
            // (i * 7) % 9 walks through 0, 7, 5, 3, 1, 8, 6, 4, 2, giving x from -4 to 4 without a
            // random source.
            float x = -4.0f + static_cast<float>((i * 7) % 9);
            // Heights 1.1 apart exceed the largest diameter of 1.0, so no two balls overlap at the
            // start.
            balls.emplace_back(&Ball("Ball", x, 3.0f + 1.1f * static_cast<float>(i),
                                     0.3f + 0.05f * static_cast<float>(i % 5)));
        }
        // The highest ball starts at 34.9, and free fall covers about 44 in 3 s, so even that one
        // has time to reach the pile.
        RunSeconds(3.0);
        std::vector<Vector3> poses;
        for (const Ref<SceneObject>& ball : balls) {
            poses.push_back(ball->GetTransform().Position());
            poses.push_back(ball->GetTransform().EulerAngles());
        }
        return poses;
    };
    std::vector<Vector3> first = drop();
    Relaunch();
    // No tolerance is given: positions and angles of the 30 balls are compared as they stand, in
    // the order the balls were made.
    EXPECT_EQ(drop(), first);
}

}  // namespace
}  // namespace physics_test
