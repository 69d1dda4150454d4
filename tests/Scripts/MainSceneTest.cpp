/*
 * Plays the main scene from its first frame and checks the opening, aiming and dropping by
 * pointer, and pausing. The fixture's constructor loads the scene, and each test counts its frames
 * from there: the opening is gone after 61 frames and the first ball is in hand after 92, so tests
 * that need a ball begin by running 92. Input is fed between frames, and its effect is read after
 * the frames that follow.
 */
#include <gtest/gtest.h>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/Text.h"
#include "framework/Object/VObjectPooler.h"
#include "scene/MainScene.h"
#include "support/EngineFixture.h"

namespace {

// The authored main scene, with real physics and the real pointer path.
class MainSceneTest : public testing_support::EngineFixture {
protected:
    // A returning player's launch: the first-run guide stays hidden.
    MainSceneTest() {
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
    }

    // Goes root by root, trying a root's own name before its children, and stops at the first
    // match; a name used twice gives the object under the earlier root.
    engine::SceneObject& Object(const char* name) {
        engine::SceneObject* found = nullptr;
        for (engine::SceneObject* root : GetScene().Roots()) {
            if (root->Name() == name) found = root;
            if (found == nullptr) found = root->FindChild(name);
            if (found != nullptr) break;
        }
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // Only x comes from the world position. The height stays at 800, so a press, drag and release
    // differ in x alone.
    static engine::Vector2 ScreenOf(float worldX) {
        return {engine::Camera::Main()->WorldToScreenPoint({worldX, 0, 0}).x, 800.0f};
    }
    // Null between a drop and the next ball's arrival, so a test that follows a ball past its drop
    // must keep the pointer from before.
    BallPrefab* Held() { return BallManager::Instance()->currnentBall.Get(); }
};

TEST_F(MainSceneTest, TheOpeningShowsForASecondThenTheFirstBallComesHalfASecondLater) {
    RunFrames(1);
    EXPECT_TRUE(Object("Opening Logo").ActiveSelf());
    EXPECT_TRUE(Object("Opening Background").ActiveSelf());
    // 1 + 60 frames is just over the opening's second at 60 frames a second; the 31 further on are
    // just over the half second before the ball.
    RunFrames(60);
    EXPECT_FALSE(Object("Opening Logo").ActiveSelf());
    EXPECT_EQ(Held(), nullptr);
    // Read before the ball arrives, because its arrival moves the preview on.
    const std::string previewed = BallManager::Instance()->txtNextBallCost->text;
    RunFrames(31);
    ASSERT_NE(Held(), nullptr);
    EXPECT_EQ(std::to_string(Held()->Cost()), previewed) << "the held ball is the previewed one";
    EXPECT_EQ(BallManager::Instance()->txtNextBallCost->text,
              std::to_string(BallManager::Instance()->nextBall->cost))
        << "the preview moved on to the next ball";
}

TEST_F(MainSceneTest, AimingThroughThePadClampsTheBallAndTheGuideLineFollowsIt) {
    RunFrames(92);
    BallPrefab* held = Held();
    ASSERT_NE(held, nullptr);
    // The limit applies to the ball's edge, so its centre stops one scaled radius short of
    // DragLimitPos.
    const float radius = held->GetTransform().LocalScale().x * held->Radios();
    engine::Input::FeedPointerButton(0, true, ScreenOf(0.0f));
    RunFrames(1);
    engine::Input::FeedPointerMove(ScreenOf(100.0f));  // far beyond the right wall
    RunFrames(30);
    EXPECT_NEAR(held->GetTransform().Position().x, GameConfig::DragLimitPos - radius, 1e-3f);
    engine::SceneObject& guide = Object("Guide Line");
    EXPECT_TRUE(guide.ActiveSelf());
    EXPECT_FLOAT_EQ(guide.GetTransform().LocalScale().x,
                    2.5f * held->GetTransform().LocalScale().x);
    EXPECT_NEAR(guide.GetTransform().Position().x, held->GetTransform().Position().x, 1e-4f);

    engine::Input::FeedPointerButton(0, false, ScreenOf(100.0f));
    RunFrames(1);
    EXPECT_FALSE(guide.ActiveSelf());
    EXPECT_EQ(Held(), nullptr);
    RunFrames(30);
    EXPECT_NE(Held(), nullptr) << "the next ball 0.5 s after the drop";
    EXPECT_LT(held->GetTransform().Position().y, 7.0f) << "it fell over 4 m in that half second";
}

TEST_F(MainSceneTest, PauseFreezesTheBoardAndResumeReleasesIt) {
    RunFrames(92);
    engine::Input::FeedPointerButton(0, true, ScreenOf(0.0f));
    RunFrames(1);
    engine::Input::FeedPointerButton(0, false, ScreenOf(0.0f));
    RunFrames(5);
    BallManager* manager = BallManager::Instance();
    ASSERT_EQ(manager->DropCount(), 1);
    engine::SceneObject* falling = nullptr;
    // Six frames after the release the next ball is still about 0.4 s away, so the one active
    // child of the pooler is the dropped ball.
    for (engine::SceneObject* ball : manager->ballPooler->GetSceneObject().Children()) {
        if (ball->ActiveInHierarchy()) falling = ball;
    }
    ASSERT_NE(falling, nullptr);
    GameManager::Instance().PauseGame();
    // Read once the pause is set, so the height can be compared exactly: no frame runs between
    // this reading and the frozen ones.
    float y = falling->GetTransform().Position().y;
    RunFrames(30);
    EXPECT_EQ(engine::Time::TimeScale(), 0.0f);
    EXPECT_EQ(falling->GetTransform().Position().y, y);
    GameManager::Instance().ResumeGame();
    RunFrames(5);
    EXPECT_LT(falling->GetTransform().Position().y, y);
}

}  // namespace
