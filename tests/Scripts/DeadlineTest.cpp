#include "Scripts/Deadline.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "Backend/VAdmobManager.h"
#include "Scripts/BallEntry.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameManager.h"
#include "engine/core/Color.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "support/EngineFixture.h"

using engine::Color;
using engine::Rigidbody;
using engine::Scene;
using engine::SceneObject;

namespace {

// Notes the physics step in which each object first entered the zone it sits on.
class EnterProbe : public engine::Component {
public:
    std::map<std::string, std::uint64_t> entered;

protected:
    void OnZoneEnter(engine::Collider& other) override {
        entered.emplace(other.GetSceneObject().Name(),
                        engine::Engine::Current().Physics().StepCount());
    }
};

const Color kWarning{1.0f, 0.0f, 0.0f, 1.0f};

// A deadline zone spanning y 4..6 over a floor whose top is at y 0, a game manager with ads
// off, and balls of radius 0.5 made as the ball template makes them.
class DeadlineZone : public testing_support::EngineFixture {
protected:
    void Load(const std::string& authoredTag = "") {
        GetEngine().LoadScene([&](Scene& scene) {
            scene.CreateObject("Ads").AddComponent<VT::MANAGER::VAdmobManager>().SetShowAd(false);
            scene.CreateObject("Game").AddComponent<GameManager>();
            SceneObject& floor = Box(scene, "Floor", 0.0f, -0.5f, {20.0f, 1.0f});
            floor.SetTag("Floor");
            SceneObject& zone = Box(scene, "Deadline", 0.0f, 5.0f, {20.0f, 2.0f});
            zone.GetComponent<engine::BoxCollider>()->isTrigger = true;
            zone.AddComponent<Deadline>()._ballTag = authoredTag;
            probe = &zone.AddComponent<EnterProbe>();
        });
        RunSeconds(1.1);  // past the opening: the first game is under way
    }

    SceneObject& Box(Scene& scene, const char* name, float x, float y, engine::Vector2 size) {
        SceneObject& box = scene.CreateObject(name);
        box.GetTransform().SetPosition({x, y, 0.0f});
        box.AddComponent<engine::BoxCollider>().size = size;
        return box;
    }

    // A ball of `entry` at (x, y), just set up (not landed); weightless when `falls` is off.
    BallPrefab& Ball(const char* name, float x, float y, const BallEntry& entry, bool falls = true,
                     const char* tag = "Ball") {
        SceneObject& object = GetScene().CreateObject(name);
        object.SetTag(tag);
        object.GetTransform().SetPosition({x, y, 0.0f});
        object.AddComponent<Rigidbody>().gravityScale = falls ? 1.0f : 0.0f;
        object.AddComponent<engine::CircleCollider>().radius = 0.5f;
        object.AddComponent<engine::SpriteRenderer>().sprite = engine::SpriteLibrary::Disc();
        auto& ball = object.AddComponent<BallPrefab>();
        ball.warningColor = kWarning;
        ball.SetBall(entry, {});
        return ball;
    }
    // A ball that has landed, resting weightless at (x, y).
    BallPrefab& LandedBall(const char* name, float x, float y, const char* tag = "Ball") {
        BallPrefab& ball = Ball(name, x, y, one, false, tag);
        ball.SetIsCanDead(true);
        return ball;
    }

    static bool Warned(const BallPrefab& ball) {
        return ball.GetSceneObject().GetComponent<engine::SpriteRenderer>()->color == kWarning;
    }
    bool Over() { return GameManager::Instance().IsGameOver(); }
    std::uint64_t Step() { return GetEngine().Physics().StepCount(); }
    // Runs frame by frame until the game is over; the physics step it ended in, or 0.
    std::uint64_t StepOfGameOver(double maxSeconds) {
        for (int frame = 0; frame < static_cast<int>(maxSeconds * 60.0); ++frame) {
            RunFrames(1);
            if (Over()) return Step();
        }
        return 0;
    }

    const BallEntry one{1, 1.0f, Color{0.2f, 0.4f, 1.0f, 1.0f}};
    const BallEntry two{2, 1.0f, Color{0.2f, 1.0f, 0.4f, 1.0f}};
    EnterProbe* probe = nullptr;
};

TEST_F(DeadlineZone, ABallFallingThroughBeforeItHasLandedDoesNotEndTheGame) {
    Load();
    BallPrefab& ball = Ball("Falling", 0.0f, 8.0f, one);
    RunSeconds(3.0);
    ASSERT_EQ(probe->entered.count("Falling"), 1u) << "it did pass through the zone";
    EXPECT_TRUE(ball.IsCanDead()) << "and landed on the floor below it";
    EXPECT_FALSE(Over());
    EXPECT_FALSE(Warned(ball));
}

TEST_F(DeadlineZone, ALandedBallPushedUpIntoTheZoneEndsTheGameInItsFirstStepInside) {
    Load();
    // A lift tagged as floor: the ball lands on it, then it carries the ball up.
    SceneObject& lift = GetScene().CreateObject("Lift");
    lift.SetTag("Floor");
    lift.GetTransform().SetPosition({0.0f, 1.0f, 0.0f});
    lift.AddComponent<Rigidbody>().bodyType = engine::BodyType::Kinematic;
    lift.AddComponent<engine::BoxCollider>().size = {4.0f, 0.5f};
    BallPrefab& ball = Ball("Pushed", 0.0f, 1.9f, one);
    RunSeconds(1.0);
    ASSERT_TRUE(ball.IsCanDead());
    ASSERT_FALSE(Over());

    lift.GetComponent<Rigidbody>()->SetLinearVelocity({0.0f, 1.0f});
    const std::uint64_t endedIn = StepOfGameOver(5.0);
    ASSERT_NE(endedIn, 0u) << "the game ended";
    ASSERT_EQ(probe->entered.count("Pushed"), 1u);
    EXPECT_EQ(endedIn, probe->entered["Pushed"]) << "in the very step it came inside";
    EXPECT_TRUE(Warned(ball));
}

TEST_F(DeadlineZone, AMergingBallInsideIsIgnoredUntilItStopsMerging) {
    Load();
    BallPrefab& ball = LandedBall("Merging", 0.0f, 5.0f);
    ball.SetIsMerging(true);
    RunSeconds(1.0);
    EXPECT_FALSE(Over());
    EXPECT_FALSE(Warned(ball));

    ball.SetIsMerging(false);
    RunFrames(1);
    EXPECT_TRUE(Over());
    EXPECT_TRUE(Warned(ball));
}

TEST_F(DeadlineZone, ANewBallInsideCountsFromItsFirstContactWithABallOfAnotherCost) {
    Load();
    // A merge made this ball inside the zone: not landed yet, it is ignored while it floats...
    BallPrefab& made = Ball("Made", 0.0f, 5.0f, two, false);
    RunSeconds(0.5);
    EXPECT_FALSE(Over());
    // ...until another ball of another cost touches it.
    Ball("Other", 0.0f, 7.0f, one);
    EXPECT_NE(StepOfGameOver(2.0), 0u);
    EXPECT_TRUE(made.IsCanDead());
    EXPECT_TRUE(Warned(made));
}

struct TagCase {
    const char* what;
    const char* authored;  // the zone's tag as the scene sets it
    const char* ballTag;   // the tag the ball's object carries
    bool ends;
};
void PrintTo(const TagCase& tested, std::ostream* out) {
    *out << tested.what;
}

class DeadlineTag : public DeadlineZone, public testing::WithParamInterface<TagCase> {};

TEST_P(DeadlineTag, WatchesOnlyObjectsWithItsTag) {
    const TagCase& tested = GetParam();
    Load(tested.authored);
    BallPrefab& ball = LandedBall("Landed", 0.0f, 5.0f, tested.ballTag);
    RunSeconds(0.5);
    EXPECT_EQ(Over(), tested.ends);
    EXPECT_EQ(Warned(ball), tested.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, DeadlineTag,
    testing::Values(TagCase{"EmptyWatchesBall", "", "Ball", true},
                    TagCase{"EmptyIgnoresOthers", "", "Marble", false},
                    TagCase{"AuthoredTagIsWatched", "Marble", "Marble", true},
                    TagCase{"AuthoredTagIgnoresBall", "Marble", "Ball", false}),
    [](const testing::TestParamInfo<TagCase>& tested) { return std::string(tested.param.what); });

TEST_F(DeadlineZone, TwoLandedBallsInsideInOneStepGiveExactlyOneWarningAndOneGameOver) {
    Load();
    int gameOvers = 0;
    static int* counter = nullptr;
    counter = &gameOvers;
    GameManager::Instance().onGameOver.Subscribe(+[] { ++*counter; });
    BallPrefab& left = LandedBall("Left", -3.0f, 5.0f);
    BallPrefab& right = LandedBall("Right", 3.0f, 5.0f);
    RunFrames(1);
    ASSERT_TRUE(Over());
    EXPECT_NE(Warned(left), Warned(right)) << "exactly one of the two";

    // Time going again while over, with both still inside: nothing changes.
    engine::Time::SetTimeScale(1.0f);
    BallPrefab& late = LandedBall("Late", 0.0f, 5.0f);
    RunSeconds(4.0);
    EXPECT_NE(Warned(left), Warned(right));
    EXPECT_FALSE(Warned(late));
    EXPECT_EQ(gameOvers, 1);
}

}  // namespace
