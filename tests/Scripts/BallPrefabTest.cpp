/*
 * Follows single balls from the pool through landing, merging, flashing and warning and back to
 * the pool, with no game running. BallCopy builds the pooled object, and BallLife provides the
 * surroundings and a Ball helper that sets balls up in the order the game uses. Contacts come from
 * real physics steps, and the merge requests they cause collect in merges_. The ring burst runs on
 * real time and the flash on scaled time, so some tests freeze the global time scale, which
 * TearDown restores. The last test covers the number sprites shown on the balls.
 */
#include "Scripts/BallPrefab.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/BallSO.h"
#include "Scripts/GameConfig.h"
#include "Scripts/NumberSprites.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "framework/Object/VObjectPooler.h"
#include "support/EngineFixture.h"

using engine::Color;
using engine::Rigidbody;
using engine::Scene;
using engine::SceneObject;
using engine::SpriteRenderer;
using engine::Vector3;

namespace {

const Color kWarning{1.0f, 0.0f, 0.0f, 1.0f};
// Tests that stop a flash midway count on this length: 0.05 s, or three frames, is a quarter of
// it.
constexpr float kFlashSeconds = 0.2f;

// A ball as the game's template makes one: body, rigid body, circle collider of radius 0.5 and
// the component, with its number, flash and ring on children.
engine::Template BallCopy() {
    return engine::Template("Ball", [](Scene& scene, SceneObject* parent) -> SceneObject& {
        SceneObject& ball = scene.CreateObject("Ball", parent);
        ball.SetTag(GameConfig::BallTag);
        ball.AddComponent<SpriteRenderer>().sprite = engine::SpriteLibrary::Disc();
        ball.AddComponent<Rigidbody>();
        ball.AddComponent<engine::CircleCollider>().radius = 0.5f;
        // The component's pointers lead to children of this same object, so two balls built from
        // the template never share a number, flash or ring.
        BallPrefab& prefab = ball.AddComponent<BallPrefab>();
        prefab.colorChangeDuration = kFlashSeconds;
        prefab.warningColor = kWarning;
        prefab.txtCost = &scene.CreateObject("Cost", &ball).AddComponent<SpriteRenderer>();
        SpriteRenderer& flash = scene.CreateObject("Flash", &ball).AddComponent<SpriteRenderer>();
        flash.color = {1.0f, 1.0f, 1.0f, 0.0f};
        // Flash and ring start inactive, the state a ball is expected to have at the start of each
        // life.
        flash.GetSceneObject().SetActive(false);
        prefab.imgFlash = &flash;
        SpriteRenderer& ring = scene.CreateObject("Ring", &ball).AddComponent<SpriteRenderer>();
        ring.GetSceneObject().SetActive(false);
        prefab.mergeAnimationRing = &ring;
        return ball;
    });
}

// A floor (tag "Floor", top at y 0), a wall (its face at x -4), the ball pool and a ball
// manager that only takes balls back: it is never started, so no game begins. Merge requests
// are recorded, and mark both balls as merging as the ball manager does.
class BallLife : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        catalogue_ = BallSO::Load(BallSO::DefaultPath());
        GetEngine().LoadScene([&](Scene& scene) {
            // The tags decide what a contact means: touching the floor lands a ball, touching the
            // wall does not.
            Box(scene, "Floor", {0.0f, -0.5f}, {40.0f, 1.0f}).SetTag("Floor");
            Box(scene, "Wall", {-4.5f, 5.0f}, {1.0f, 20.0f}).SetTag("Wall");
            SceneObject& balls = scene.CreateObject("Balls");
            pooler_ = &balls.AddComponent<VT::LIBRARY::VObjectPooler>();
            pooler_->poolObject = BallCopy();
            BallManager& manager = scene.CreateObject("BallManager").AddComponent<BallManager>();
            manager.ballPooler = pooler_;
            manager.SetEnabled(false);
        });
        RunFrames(1);
    }
    // The time scale is global. Left at 0 by a test that froze it, it would also stop the physics
    // and flashes of the tests that follow.
    void TearDown() override { engine::Time::SetTimeScale(1.0f); }

    SceneObject& Box(Scene& scene, const char* name, engine::Vector2 at, engine::Vector2 size) {
        SceneObject& box = scene.CreateObject(name);
        box.GetTransform().SetPosition({at.x, at.y, 0.0f});
        box.AddComponent<engine::BoxCollider>().size = size;
        return box;
    }

    // Positions count from 0, so the cost is always one more: Entry(6) is the ball of cost 7 and
    // Entry(10) the top-level ball of cost 11.
    const BallEntry& Entry(int position) const { return catalogue_->BallEntries.at(position); }

    // As the ball manager makes one: from the pool, placed, physics set, then set up.
    BallPrefab& Ball(int position, float x, float y, bool simulated = true,
                     bool withCallback = true) {
        BallPrefab* ball = pooler_->Get<BallPrefab>();
        ball->GetTransform().SetPosition({x, y, 0.0f});
        ball->GetTransform().SetRotation(engine::Quaternion::Identity());
        ball->SetActiveSimultion(simulated);
        // The recorder stands in for the manager's merge handling. It marks both balls but moves
        // and returns neither, so a test can still inspect the pair after the contact.
        MergeCallback record = [this](const BallPair& pair) {
            merges_.push_back(pair);
            pair.first->SetIsMerging(true);
            pair.second->SetIsMerging(true);
        };
        // SetBall comes last because it has the final say on physics: for a top-level entry it
        // switches the simulation off again, even when `simulated` asked for it. It also clears
        // the landed and merging flags, so a test that wants either must set it after this call.
        ball->SetBall(Entry(position), withCallback ? record : MergeCallback{});
        return *ball;
    }

    // The name must be one that BallCopy gives a child, \"Cost\", \"Flash\" or \"Ring\", since the
    // result is dereferenced unchecked. Inactive children are found as well, which the checks for
    // a hidden flash or ring rely on.
    static SceneObject& Child(BallPrefab& ball, const char* name) {
        return *ball.GetSceneObject().FindChild(name);
    }
    static SpriteRenderer& Body(BallPrefab& ball) {
        return *ball.GetSceneObject().GetComponent<SpriteRenderer>();
    }
    static SpriteRenderer& Ring(BallPrefab& ball) {
        return *Child(ball, "Ring").GetComponent<SpriteRenderer>();
    }
    static SpriteRenderer& Flash(BallPrefab& ball) {
        return *Child(ball, "Flash").GetComponent<SpriteRenderer>();
    }

    // Held for the whole test, because balls point at the entries in here instead of copying them.
    std::shared_ptr<const BallSO> catalogue_;
    VT::LIBRARY::VObjectPooler* pooler_ = nullptr;
    std::vector<BallPair> merges_;
};

// What the dropped ball touches first. The wall is not below it but beside it, so that case throws
// the ball sideways.
enum class Below { Floor, Wall, OtherCost, SameCost };

struct LandingCase {
    const char* what;
    Below below;
    bool merging;       // the dropped ball is already merging
    bool withCallback;  // the balls have a merge callback
    bool landed;        // the dropped ball, afterwards
    int merges;
};

// Names the case in failure messages instead of its bytes.
void PrintTo(const LandingCase& test, std::ostream* out) {
    *out << test.what;
}

class Landing : public BallLife, public testing::WithParamInterface<LandingCase> {};

// A ball of cost 1 meets the floor, the wall, or a fixed ball of cost 1 or 3 high above the
// floor; a second is given before it could roll down to the floor.
TEST_P(Landing, TouchingTheFloorOrAnotherCostLandsTouchingTheSameCostAsksForAMerge) {
    const LandingCase& test = GetParam();
    BallPrefab* pedestal = nullptr;
    BallPrefab* dropped = nullptr;
    switch (test.below) {
        case Below::Floor:
            dropped = &Ball(0, 0.0f, 3.0f, true, test.withCallback);
            break;
        case Below::Wall: {
            dropped = &Ball(0, -2.0f, 3.0f, true, test.withCallback);
            // Without gravity the ball flies level and never meets the floor, which would land it.
            // From x -2 at 6 units a second it reaches the wall's face at -4 in about a third of a
            // second.
            Rigidbody& rigid = *dropped->GetSceneObject().GetComponent<Rigidbody>();
            rigid.gravityScale = 0.0f;
            rigid.SetLinearVelocity({-6.0f, 0.0f});
            break;
        }
        case Below::OtherCost:
        case Below::SameCost:
            pedestal =
                &Ball(test.below == Below::SameCost ? 0 : 2, 0.0f, 6.0f, true, test.withCallback);
            // A static ball hangs at y 6 without falling, so its own landed flag cannot be set by
            // the floor.
            pedestal->GetSceneObject().GetComponent<Rigidbody>()->bodyType =
                engine::BodyType::Static;
            dropped = &Ball(0, 0.0f, 8.5f, true, test.withCallback);
            break;
    }
    // Set after Ball has run, because SetBall clears the flag.
    dropped->SetIsMerging(test.merging);
    RunSeconds(1.0);

    // Proves that the contact took place. Several cases expect no landing and no merge, and they
    // would also pass if the ball had touched nothing.
    if (test.below == Below::Wall)
        EXPECT_LT(dropped->GetTransform().Position().x, -3.0f) << "it reached the wall";
    else
        EXPECT_LT(dropped->GetTransform().Position().y, test.below == Below::Floor ? 1.0f : 8.0f)
            << "it came down";
    EXPECT_EQ(dropped->IsCanDead(), test.landed);
    ASSERT_EQ(static_cast<int>(merges_.size()), test.merges);
    if (test.merges == 1) {
        const BallPair& pair = merges_[0];
        // Either ball of the touching pair may be the one that reports it, so both orders are
        // accepted.
        EXPECT_TRUE((pair.first == dropped && pair.second == pedestal) ||
                    (pair.first == pedestal && pair.second == dropped));
        EXPECT_FALSE(pedestal->IsCanDead()) << "a merge leaves the landed flag alone";
    }
}

// Two balls of the same cost do not land on each other even when no callback is there to merge
// them. A ball that is already merging gets neither result: it does not land on the floor or on
// another cost.
INSTANTIATE_TEST_SUITE_P(
    Contacts, Landing,
    testing::Values(LandingCase{"Floor", Below::Floor, false, true, true, 0},
                    LandingCase{"WallOnly", Below::Wall, false, true, false, 0},
                    LandingCase{"OtherCost", Below::OtherCost, false, true, true, 0},
                    LandingCase{"SameCost", Below::SameCost, false, true, false, 1},
                    LandingCase{"SameCostWithoutCallback", Below::SameCost, false, false, false, 0},
                    LandingCase{"MergingOnTheFloor", Below::Floor, true, true, false, 0},
                    LandingCase{"MergingOnOtherCost", Below::OtherCost, true, true, false, 0}),
    [](const testing::TestParamInfo<LandingCase>& param) { return std::string(param.param.what); });

// The two ways a life can leave a ball changed. The first leaves flags, a warning colour, a hidden
// number and a running flash; the second leaves body, collider and number switched off and a
// countdown pending.
enum class PastLife { LandedFlashedAndWarned, TopLevel };

class Reuse : public BallLife, public testing::WithParamInterface<PastLife> {};

TEST_P(Reuse, AReusedBallStartsANewLifeWhateverStateItWasLeftIn) {
    const bool topLevel = GetParam() == PastLife::TopLevel;
    BallPrefab& first = Ball(topLevel ? 10 : 2, 0.0f, 2.0f);
    if (topLevel) {
        first.DoMergeAnimation();
        // Returns the ball 1 s into its three-second countdown, so 2 s of it would still be to
        // come in the next life.
        RunSeconds(1.0);
    } else {
        RunSeconds(1.0);
        ASSERT_TRUE(first.IsCanDead());
        first.SetIsMerging(true);
        first.DoFlashColor();
        first.SetWarningColor();
        // Three frames are 0.05 s of a 0.2 s flash, so the ball goes back to the pool while its
        // flash is still running.
        RunFrames(3);
    }
    pooler_->Return(first.GetSceneObject());

    BallPrefab& again = Ball(6, 0.0f, 3.0f);
    // Without this the checks below could pass on a ball that never had a past life.
    ASSERT_EQ(&again, &first) << "the pool handed back the same ball";
    EXPECT_EQ(again.Entry, &Entry(6)) << "the catalogue's entry itself, not a copy";
    EXPECT_EQ(again.Cost(), 7);
    EXPECT_FALSE(again.IsCanDead());
    EXPECT_FALSE(again.IsMerging());
    EXPECT_TRUE(Body(again).Enabled());
    EXPECT_EQ(Body(again).color, Entry(6).color);
    const float scale = Entry(6).scale;
    EXPECT_EQ(again.GetTransform().LocalScale(), (Vector3{scale, scale, scale}));
    // The ball's size comes from its transform, so the collider keeps 0.5 for every cost and the
    // real radius is 0.5 x scale: 1 for a scale of 2.
    EXPECT_FLOAT_EQ(again.Radios(), 0.5f) << "the collider's own radius, before scaling";
    ASSERT_TRUE(Child(again, "Cost").ActiveSelf());
    EXPECT_EQ(again.txtCost->sprite, NumberSprites::Get(7));
    EXPECT_FALSE(Child(again, "Flash").ActiveSelf());
    EXPECT_FALSE(Child(again, "Ring").ActiveSelf());

    // Nothing left over from the last life acts on this one.
    RunSeconds(3.5);
    // The old countdown had 2 s left at most and the old flash 0.15 s, so after 3.5 s either would
    // have shown its effect.
    EXPECT_TRUE(again.GetSceneObject().ActiveSelf()) << "no countdown carried over";
    EXPECT_FALSE(Child(again, "Flash").ActiveSelf());
    EXPECT_EQ(Body(again).color, Entry(6).color);
}

INSTANTIATE_TEST_SUITE_P(Lives, Reuse,
                         testing::Values(PastLife::LandedFlashedAndWarned, PastLife::TopLevel),
                         [](const testing::TestParamInfo<PastLife>& param) {
                             // The returned text becomes part of the test's name, where GoogleTest
                             // accepts only letters, digits and underscores.
                             return std::string(param.param == PastLife::TopLevel
                                                    ? "TopLevel"
                                                    : "LandedFlashedAndWarned");
                         });

TEST_F(BallLife, ATopLevelBallLeavesPlayAtOnceAndGoesBackToThePoolThreeSecondsLater) {
    BallPrefab& top = Ball(10, 0.0f, 5.0f);
    BallPrefab& twin = Ball(10, 0.3f, 5.0f);  // overlapping: they would touch if they could
    EXPECT_EQ(top.Cost(), GameConfig::MaxBallLevel);
    EXPECT_FALSE(top.GetSceneObject().GetComponent<Rigidbody>()->IsSimulated());
    // With body, collider, renderer and number all off, the ring burst is the one part of the ball
    // that can still be seen.
    EXPECT_FALSE(top.GetSceneObject().GetComponent<engine::CircleCollider>()->Enabled());
    EXPECT_FALSE(Body(top).Enabled());
    EXPECT_FALSE(Child(top, "Cost").ActiveSelf());
    top.DoMergeAnimation();  // as the merge that made it does

    // The two waits bracket the countdown: at 2.9 s both balls are still out of the pool, at 3.1 s
    // both are back in it.
    RunSeconds(2.9);
    EXPECT_TRUE(top.GetSceneObject().ActiveSelf());
    EXPECT_EQ(top.GetTransform().Position().y, 5.0f) << "no physics: it did not fall";
    EXPECT_TRUE(merges_.empty()) << "a top-level ball never merges";
    EXPECT_EQ(pooler_->FreeCount(), 0u);
    RunSeconds(0.2);
    EXPECT_FALSE(top.GetSceneObject().ActiveSelf());
    EXPECT_FALSE(twin.GetSceneObject().ActiveSelf());
    EXPECT_EQ(pooler_->FreeCount(), 2u);
}

TEST_F(BallLife, ATopLevelBallTakenBackBeforeItsCountdownEndsIsNotReturnedAgain) {
    BallPrefab& top = Ball(10, 0.0f, 5.0f);
    // The countdown is 1 s old when the board is cleared. The 3 s after reuse bring it to 4 s,
    // well past its end. A second return would put a ball that is in play on the free list, and
    // the pool could then hand it out twice.
    RunSeconds(1.0);
    pooler_->Clear();  // a new game clears the board
    BallPrefab& reused = Ball(0, 0.0f, 3.0f);
    ASSERT_EQ(&reused, &top);
    RunSeconds(3.0);
    EXPECT_TRUE(reused.GetSceneObject().ActiveSelf());
    EXPECT_EQ(pooler_->FreeCount(), 0u) << "not queued a second time";
}

// How a burst should go for one cost: the ring's scale at the end and the burst's length in
// seconds. Top-level balls get a wider and longer one.
struct RingCase {
    const char* what;
    int position;
    float finalScale;
    float seconds;
    bool frozen;  // the game has ended: time scale 0
};

// Names the case in failure messages instead of its bytes.
void PrintTo(const RingCase& test, std::ostream* out) {
    *out << test.what;
}

class RingBurst : public BallLife, public testing::WithParamInterface<RingCase> {};

TEST_P(RingBurst, GrowsFromOneTenthOverAndFadesOutInRealTime) {
    const RingCase& test = GetParam();
    BallPrefab& ball = Ball(test.position, 0.0f, 5.0f, false);
    // Frozen before the burst starts, so the whole of it has to run on real time.
    if (test.frozen) engine::Time::SetTimeScale(0.0f);
    ball.DoMergeAnimation();
    SpriteRenderer& ring = Ring(ball);
    ASSERT_TRUE(ring.GetSceneObject().ActiveSelf());
    // The ring is a child of the ball, so this scale multiplies the ball's own and the burst grows
    // in proportion to any ball.
    EXPECT_FLOAT_EQ(ring.GetTransform().LocalScale().x, 1.1f);
    EXPECT_EQ(ring.color, Body(ball).color.WithAlpha(1.0f));

    // Looks 0.1 s before the end and then 0.05 s after it: at 0.4 s and 0.55 s for a burst of 0.5
    // s.
    RunSeconds(test.seconds - 0.1);
    EXPECT_TRUE(ring.GetSceneObject().ActiveSelf());
    EXPECT_GT(ring.GetTransform().LocalScale().x, 1.1f);
    EXPECT_LT(ring.GetTransform().LocalScale().x, test.finalScale);
    EXPECT_GT(ring.color.a, 0.0f);
    RunSeconds(0.15);
    EXPECT_FALSE(ring.GetSceneObject().ActiveSelf());
    // The hidden ring keeps its last scale and alpha, so each new burst has to set its starting
    // values afresh.
    EXPECT_FLOAT_EQ(ring.GetTransform().LocalScale().x, test.finalScale);
    EXPECT_FLOAT_EQ(ring.GetTransform().LocalScale().y, test.finalScale);
    EXPECT_EQ(ring.color.a, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Costs, RingBurst,
                         testing::Values(RingCase{"BelowTopLevel", 1, 2.0f, 0.5f, false},
                                         RingCase{"TopLevel", 10, 3.0f, 1.0f, false},
                                         RingCase{"BelowTopLevelWhileFrozen", 1, 2.0f, 0.5f, true}),
                         [](const testing::TestParamInfo<RingCase>& param) {
                             return std::string(param.param.what);
                         });

TEST_F(BallLife, ASecondBurstCutsTheFirstShortAndItsEndDoesNotHideTheRing) {
    BallPrefab& ball = Ball(1, 0.0f, 5.0f, false);
    ball.DoMergeAnimation();
    // The first burst is at 0.4 s of 0.5 s when the second begins. After another 0.2 s the first
    // would be over while the second is not yet halfway; the last 0.4 s take the second to 0.6 s,
    // past its own end.
    RunSeconds(0.4);
    ball.DoMergeAnimation();
    RunSeconds(0.2);  // the first burst would have ended by now
    EXPECT_TRUE(Ring(ball).GetSceneObject().ActiveSelf());
    EXPECT_GT(Ring(ball).color.a, 0.0f);
    RunSeconds(0.4);
    EXPECT_FALSE(Ring(ball).GetSceneObject().ActiveSelf());
}

TEST_F(BallLife, AfterTheGameEndsTheWarningRingPlaysOutWhileARunningFlashStaysWhereItWas) {
    BallPrefab& merging = Ball(3, -2.0f, 5.0f, false);
    BallPrefab& warned = Ball(4, 2.0f, 5.0f, false);
    // Started before the freeze, so the flash is caught in the middle; the warning below starts
    // after it.
    merging.DoFlashColor();
    EXPECT_FALSE(Child(merging, "Cost").ActiveSelf()) << "the number goes at once";
    ASSERT_TRUE(Child(merging, "Flash").ActiveSelf());
    EXPECT_EQ(Flash(merging).color.a, 0.0f);
    RunSeconds(0.05);
    const float frozenAlpha = Flash(merging).color.a;
    // A quarter of the flash has passed, so alpha has left 0 but not yet reached the 0.5 it is
    // heading for.
    EXPECT_GT(frozenAlpha, 0.0f);
    EXPECT_LT(frozenAlpha, 0.5f);

    engine::Time::SetTimeScale(0.0f);
    warned.SetWarningColor();
    EXPECT_EQ(Body(warned).color, kWarning);
    EXPECT_EQ(Ring(warned).color, kWarning);
    RunSeconds(1.0);
    EXPECT_FALSE(Ring(warned).GetSceneObject().ActiveSelf()) << "the ring played to its end";
    // Compared exactly: a full second of real time must not move the flash at all while the time
    // scale is 0.
    EXPECT_EQ(Flash(merging).color.a, frozenAlpha);
    EXPECT_EQ(Body(warned).color, kWarning) << "the warning colour stays";

    engine::Time::SetTimeScale(1.0f);
    // Only 0.15 s of the flash remained, so this wait ends well after it and shows that alpha
    // stays at 0.5 rather than fading back.
    RunSeconds(kFlashSeconds + 0.5);
    EXPECT_FLOAT_EQ(Flash(merging).color.a, 0.5f) << "the flash holds at half";
    EXPECT_TRUE(Child(merging, "Flash").ActiveSelf());
    warned.SetDefaultColor();
    EXPECT_EQ(Body(warned).color, Entry(4).color);
}

// The engine supplies the font.
class NumberSpritesTest : public testing_support::EngineFixture {};

TEST_F(NumberSpritesTest, EveryCostHasItsOwnNumberThatFitsInsideTheSmallestBall) {
    NumberSprites::Prepare();
    std::vector<const engine::Sprite*> seen;
    for (int cost = 1; cost <= GameConfig::MaxBallLevel; ++cost) {
        std::shared_ptr<const engine::Sprite> sprite = NumberSprites::Get(cost);
        ASSERT_NE(sprite, nullptr) << cost;
        EXPECT_EQ(NumberSprites::Get(cost), sprite) << "made once, then shared";
        EXPECT_EQ(sprite->Name(), "number " + std::to_string(cost));
        // A ball of scale 1 is 1 unit across, and the number is a child that grows with its ball.
        // Staying under 0.9 at scale 1 therefore keeps the number's width and height below the
        // ball's diameter at any scale.
        EXPECT_LT(sprite->WorldSize().x, 0.9f) << cost << " is wider than a ball of scale 1";
        EXPECT_LT(sprite->WorldSize().y, 0.9f) << cost;
        // Checks the new sprite against all earlier ones, so no two costs can share one. The
        // stored pointers are only compared, never followed.
        for (const engine::Sprite* other : seen)
            EXPECT_NE(other, sprite.get());
        seen.push_back(sprite.get());
    }
}

}  // namespace
