#include "Scripts/NextBallTrigger.h"

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/CanvasGroup.h"
#include "support/EngineFixture.h"

using engine::Rigidbody;
using engine::Scene;
using engine::SceneObject;

namespace {

// A zone 4 m wide spanning y 4..6 under a preview group, and weightless balls that cross it
// (or sit in it) at set speeds, so each ball's time inside is known.
class NextBallZone : public testing_support::EngineFixture {
protected:
    NextBallZone() {
        GetEngine().LoadScene([this](Scene& scene) {
            preview = &scene.CreateObject("Preview").AddComponent<engine::CanvasGroup>();
            SceneObject& zone = scene.CreateObject("NextBallZone");
            zone.GetTransform().SetPosition({0.0f, 5.0f, 0.0f});
            auto& box = zone.AddComponent<engine::BoxCollider>();
            box.size = {4.0f, 2.0f};
            box.isTrigger = true;
            trigger = &zone.AddComponent<NextBallTrigger>();
            trigger->canvasGroup = preview;
        });
    }

    // A ball of radius 0.25 at (x, y) moving straight down at `speed` m/s.
    Rigidbody& Ball(float x, float y, float speed) {
        SceneObject& ball = GetScene().CreateObject("Ball");
        ball.SetTag("Ball");
        ball.GetTransform().SetPosition({x, y, 0.0f});
        auto& body = ball.AddComponent<Rigidbody>();
        body.gravityScale = 0.0f;
        body.SetLinearVelocity({0.0f, -speed});
        ball.AddComponent<engine::CircleCollider>().radius = 0.25f;
        return body;
    }

    float Alpha() const { return preview->alpha; }

    engine::CanvasGroup* preview = nullptr;
    NextBallTrigger* trigger = nullptr;
};

TEST_F(NextBallZone, FadesDownOnEnterAndBackUpOnExitOverTheDuration) {
    Ball(0.0f, 6.5f, 1.0f);  // inside from about 0.25 s to 2.75 s
    RunSeconds(0.3);
    EXPECT_GT(Alpha(), trigger->fadeValue) << "the fade takes its time";
    EXPECT_LT(Alpha(), 1.0f);
    RunSeconds(0.5);
    EXPECT_FLOAT_EQ(Alpha(), trigger->fadeValue);
    RunSeconds(2.5);
    EXPECT_FLOAT_EQ(Alpha(), 1.0f) << "back to full once the ball has left";
}

TEST_F(NextBallZone, TheFirstToLeaveRestoresThePreviewWhileAnotherIsStillInside) {
    Ball(-1.0f, 5.0f, 0.0f);  // stays inside for good
    Ball(1.0f, 6.5f, 2.0f);   // inside from about 0.1 s to 1.4 s
    RunSeconds(1.0);
    EXPECT_FLOAT_EQ(Alpha(), trigger->fadeValue);
    RunSeconds(1.0);
    EXPECT_FLOAT_EQ(Alpha(), 1.0f) << "the zone does not count what is inside";
}

TEST_F(NextBallZone, FadesFollowScaledTime) {
    Ball(0.0f, 5.0f, 0.0f);
    RunFrames(2);  // the enter lands; its fade starts
    engine::Time::SetTimeScale(0.0f);
    const float frozen = Alpha();
    RunSeconds(1.0);
    EXPECT_FLOAT_EQ(Alpha(), frozen) << "a frozen game freezes the fade";
    EXPECT_GT(frozen, trigger->fadeValue);
    engine::Time::SetTimeScale(1.0f);
    RunSeconds(0.5);
    EXPECT_FLOAT_EQ(Alpha(), trigger->fadeValue);
}

TEST_F(NextBallZone, ResetRestoresFullOpacityAtOnceAndEndsTheRunningFade) {
    Ball(0.0f, 5.0f, 0.0f);
    RunSeconds(0.1);  // half way down
    trigger->Reset();
    EXPECT_FLOAT_EQ(Alpha(), 1.0f);
    RunSeconds(0.5);
    EXPECT_FLOAT_EQ(Alpha(), 1.0f) << "the fade that was running must not take it back down";
}

}  // namespace
