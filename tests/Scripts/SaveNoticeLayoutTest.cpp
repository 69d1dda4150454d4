// The save notice's band on every screen of the authored main scene: it covers no button, no
// key focus target and not the drop line, whatever screen is up.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Backend/VAdmobManager.h"
#include "Scripts/GameManager.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/storage/SaveNotice.h"
#include "engine/ui/KeyFocus.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
#include "scene/MainScene.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/games/GamesPlatform.h"
#include "sdk/games/LeaderboardScreen.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::SceneObject;

namespace {

// The comparisons are strict, so rectangles that only share an edge do not overlap: one spanning x
// 0 to 10 and one starting at x 10 fail on 10 < 10.
bool Overlap(const engine::Rectangle& a, const engine::Rectangle& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Everything a tap or a key presses among the live objects under `object`.
void Pressable(SceneObject& object, std::vector<SceneObject*>& into) {
    // Returning here also skips the children, so a hidden or dying panel adds nothing from its
    // whole subtree.
    if (!object.ActiveInHierarchy() || object.IsDestroyPending()) return;
    if (object.GetComponent<VT::BUTTON::VButton>() != nullptr ||
        object.GetComponent<VToggle>() != nullptr)
        into.push_back(&object);
    // Key targets are references that may be empty or point outside this subtree, so each is
    // checked for itself. An object that is both a button and a target is listed twice, which only
    // repeats its check.
    if (const auto* focus = object.GetComponent<engine::KeyFocus>()) {
        for (const auto& target : focus->targets)
            if (SceneObject* live = target.Get(); live != nullptr && live->ActiveInHierarchy())
                into.push_back(live);
    }
    for (SceneObject* child : object.Children())
        Pressable(*child, into);
}

struct ScreenCase {
    const char* what;
    // Opens the screen; runs frames for the given seconds through `run`.
    std::function<void(const std::function<void(double)>& run)> open;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScreenCase; a failure then prints the screen's name instead of raw bytes.
void PrintTo(const ScreenCase& tested, std::ostream* out) {
    *out << tested.what;
}

// The ads, games, network, notice and time scale states are global: the constructor sets them
// before the test body loads the scene, and the destructor undoes them so that the next case
// starts afresh.
class SaveNoticeLayout : public testing_support::EngineFixture,
                         public testing::WithParamInterface<ScreenCase> {
protected:
    SaveNoticeLayout() {
        sdk::ads::MobileAds::Reset();
        sdk::games::GamesPlatform::Instance().Reset();
        // The network counts as reachable so that the ad case can get its ad.
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::LocalArea);
        UserPrefs::GuideShowed(true);
        engine::SaveNotice::Set(engine::SaveNotice::kAnotherWindow);
    }
    ~SaveNoticeLayout() override {
        engine::SaveNotice::Set("");
        sdk::ads::MobileAds::Reset();
        sdk::games::GamesPlatform::Instance().Reset();
        sdk::network::Reachability::ClearForced();
        engine::Time::SetTimeScale(1.0f);
    }
};

TEST_P(SaveNoticeLayout, CoversNoButtonAndNotTheDropLine) {
    backend_.SetDrawing(true);
    GetEngine().LoadScene(scene::MainScene::Build);
    RunSeconds(1.6);
    // The cases are lambdas outside the fixture, so they are handed RunSeconds to advance frames
    // halfway through opening a screen.
    GetParam().open([this](double seconds) { RunSeconds(seconds); });
    RunSeconds(0.5);
    const engine::Rectangle notice = GetEngine().UI().SaveNoticePanel();
    // A panel without width could let the overlap checks below pass without testing anything.
    ASSERT_GT(notice.width, 0.0f) << "the notice shows";

    std::vector<SceneObject*> pressable;
    for (SceneObject* root : GetScene().Roots())
        Pressable(*root, pressable);
    // With an empty list the loop would check nothing and still pass.
    ASSERT_FALSE(pressable.empty());
    for (SceneObject* object : pressable) {
        const engine::Rectangle area = object->GetComponent<engine::RectTransform>()->ScreenRect();
        EXPECT_FALSE(Overlap(area, notice)) << object->Name();
    }
    // The drop line and the container's floor, and so the play between them, lie above it.
    for (const char* name : {"Deadline Line", "Floor"}) {
        SceneObject& part = Find(name);
        const auto* sprite = part.GetComponent<engine::SpriteRenderer>();
        ASSERT_NE(sprite, nullptr) << name;
        engine::Vector3 lowest = part.GetTransform().Position();
        // Half the scaled sprite height below the centre gives the bottom edge, for an unrotated
        // sprite with a central pivot: scale 0.5 and height 2 lower it by 0.5.
        lowest.y -= part.GetTransform().LossyScale().y * sprite->sprite->WorldSize().y / 2.0f;
        const float y = engine::Camera::Main()->WorldToScreenPoint(lowest).y;
        // Screen y grows upwards, so the band's top edge is y plus height: a band at y 10 and 40
        // high needs the part's bottom above 50.
        EXPECT_LT(notice.y + notice.height, y) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SaveNoticeLayout,
    testing::Values(ScreenCase{"Play", [](const std::function<void(double)>&) {}},
                    ScreenCase{"Pause",
                               [](const std::function<void(double)>&) {
                                   GameManager::Instance().PauseGame();
                               }},
                    ScreenCase{"Gameover",
                               [](const std::function<void(double)>& run) {
                                   // Without an ad the popup itself stays on top; the next case
                                   // leaves this out to get the ad over it.
                                   VT::MANAGER::VAdmobManager::Instance().SetShowAd(false);
                                   GameManager::Instance().GameOver();
                                   run(2.5);
                               }},
                    ScreenCase{"AdOverGameover",
                               [](const std::function<void(double)>& run) {
                                   GameManager::Instance().GameOver();
                                   run(3.5);
                                   // This proves that the ad really opened, or the case would only
                                   // repeat Gameover. A failed ASSERT leaves just the lambda, so
                                   // the layout checks still run.
                                   ASSERT_NE(sdk::ads::FullScreenAd::OpenOverlay(), nullptr);
                               }},
                    ScreenCase{"Leaderboard",
                               [](const std::function<void(double)>&) {
                                   GameManager::Instance().ShowLeaderboard();
                               }}),
    [](const testing::TestParamInfo<ScreenCase>& tested) {
        // The text becomes part of the test's name, so it may hold only letters, digits and
        // underscores and must differ for each case.
        return std::string(tested.param.what);
    });

}  // namespace
