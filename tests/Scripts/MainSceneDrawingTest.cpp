#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/MergeCombo.h"
#include "Scripts/UserPrefs.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteDrawer.h"
#include "engine/ui/UISystem.h"
#include "scene/MainScene.h"
#include "sdk/network/Reachability.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

namespace {

// The main scene drawn headless with a board full of balls: the drawing's fast paths against
// SDL's own scaled and turned copies of the same frame, and what a drawn frame allocates.
class MainSceneDrawing : public testing_support::EngineFixture {
protected:
    MainSceneDrawing() {
        // The test banner shows only while the network is reachable.
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::LocalArea);
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
        RunFrames(100);
    }
    ~MainSceneDrawing() override {
        engine::SpriteDrawer::SetDirect(false);
        sdk::network::Reachability::ClearForced();
    }

    // Rows of 1s and 2s let in across the container; `merging` keeps their merges on, so
    // merges grow, flash and ring while the board fills.
    void FillBoard(int count, bool merging) {
        BallManager& balls = *BallManager::Instance();
        constexpr int kPerRow = 11;
        constexpr float kSpacing = 2.0f * GameConfig::DragLimitPos / kPerRow;
        for (int made = 0; made < count;) {
            for (int column = 0; column < kPerRow && made < count; ++column, ++made) {
                const float x =
                    -GameConfig::DragLimitPos + kSpacing * (static_cast<float>(column) + 0.5f);
                BallPrefab* ball =
                    balls.GetBall((made + made / kPerRow) % 2, {x, 3.0f, 0.0f}, true);
                ASSERT_NE(ball, nullptr);
                if (!merging) ball->SetBall(*ball->Entry, {});
            }
            RunFrames(20);
        }
    }

    std::vector<Uint32> Pixels() const {
        SDL_Surface* image = backend_.Image();
        std::vector<Uint32> pixels(static_cast<std::size_t>(image->w) * image->h);
        for (int y = 0; y < image->h; ++y)
            std::copy_n(
                reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(image->pixels) +
                                                static_cast<std::ptrdiff_t>(y) * image->pitch),
                image->w, pixels.begin() + static_cast<std::ptrdiff_t>(y) * image->w);
        return pixels;
    }

    // The frame just drawn, drawn again straight through SDL.
    std::vector<Uint32> DrawnDirectly() {
        engine::SpriteDrawer::SetDirect(true);
        GetEngine().GetRenderer().OnRender();
        GetEngine().UI().OnRender();
        engine::SpriteDrawer::SetDirect(false);
        return Pixels();
    }
};

// Pixels whose channels differ by more than 8.
int Differing(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                         static_cast<int>((b[i] >> shift) & 0xFF)) > 8) {
                ++count;
                break;
            }
        }
    }
    return count;
}

TEST_F(MainSceneDrawing, LooksAsSdlsOwnScaledAndTurnedCopiesDo) {
    FillBoard(66, true);
    backend_.SetDrawing(true);
    // Frames while the board settles and merges: balls roll and turn, merged balls grow, flash
    // and ring, the score and the combo label change; first draws and kept copies alike.
    for (int frame = 0; frame < 90; ++frame) {
        RunFrames(1);
        if (frame % 15 != 0 && frame != 89) continue;
        const std::vector<Uint32> fast = Pixels();
        const std::vector<Uint32> direct = DrawnDirectly();
        const int differing = Differing(fast, direct);
        EXPECT_LE(differing, static_cast<int>(fast.size() / 200))
            << differing << " of " << fast.size() << " pixels off by more than 8, frame " << frame;
    }
    EXPECT_GT(BallManager::Instance()->MergeCount(), 0) << "no merge drawn";
}

TEST_F(MainSceneDrawing, DrawnFramesOfAFullBoardAllocateNothing) {
    GetEngine().Physics().SetAllowSleeping(false);
    FillBoard(150, false);
    RunFrames(600);  // past the banner's 10 s
    MergeCombo* combo = BallManager::Instance()->combo.Get();
    ASSERT_NE(combo, nullptr);
    combo->comboTime = 1.0e6f;
    combo->SetCombo();
    combo->SetCombo();
    backend_.SetDrawing(true);
    RunFrames(60);
    ASSERT_GE(GetEngine().GetRenderer().LastDrawCount(), 300) << "every ball drawn";

    const long before = testing_support::AllocationCount();
    RunFrames(120);
    EXPECT_EQ(testing_support::AllocationCount() - before, 0);
}

}  // namespace
