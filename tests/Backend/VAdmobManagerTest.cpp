#include "Backend/VAdmobManager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::Time;
using VT::MANAGER::VAdmobManager;

namespace {

class FrontAd : public testing_support::EngineFixture {
protected:
    FrontAd() {
        GetEngine().LoadScene([this](Scene& scene) {
            ads = &scene.CreateObject("Ads").AddComponent<VAdmobManager>();
        });
        RunFrames(1);
    }

    // Real seconds since the request at which each completion ran, by its label.
    void Request(float startDelay, std::string label) {
        double requested = Time::UnscaledTime();
        ads->ShowFrontAd(startDelay, [this, requested, label] {
            closed.push_back(label);
            closedAfter.push_back(Time::UnscaledTime() - requested);
        });
    }

    VAdmobManager* ads = nullptr;
    std::vector<std::string> closed;
    std::vector<double> closedAfter;
};

struct DelayCase {
    const char* what;
    bool showAd;
    float startDelay;
    double expectedSeconds;
};
void PrintTo(const DelayCase& tested, std::ostream* out) {
    *out << tested.what;
}

class FrontAdDelay : public FrontAd, public testing::WithParamInterface<DelayCase> {};

// The game is frozen (time scale 0) whenever it asks for the game-over interstitial, so every
// case runs frozen: the waits must count real time.
TEST_P(FrontAdDelay, CallsBackExactlyOnceAfterTheDelayInRealTimeWhileTheGameIsFrozen) {
    const DelayCase& tested = GetParam();
    ads->showAd = tested.showAd;
    Time::SetTimeScale(0.0f);
    Request(tested.startDelay, "closed");

    RunSeconds(tested.expectedSeconds - 2.0 / 60.0);
    EXPECT_TRUE(closed.empty()) << "not before " << tested.expectedSeconds << " s";
    RunSeconds(5.0);
    ASSERT_EQ(closed.size(), 1u) << "exactly once, however long the game stays frozen";
    EXPECT_NEAR(closedAfter[0], tested.expectedSeconds, 1.5 / 60.0);
}

INSTANTIATE_TEST_SUITE_P(ShowFrontAd, FrontAdDelay,
                         testing::Values(DelayCase{"AdsOnGameOver", true, 2.0f, 3.0},
                                         DelayCase{"AdsOffGameOver", false, 2.0f, 2.0},
                                         DelayCase{"AdsOnNoDelay", true, 0.0f, 1.0},
                                         DelayCase{"AdsOffNoDelay", false, 0.0f, 0.0}),
                         [](const testing::TestParamInfo<DelayCase>& tested) {
                             return std::string(tested.param.what);
                         });

TEST_F(FrontAd, OverlappingRequestsEachCallTheirOwnCompletion) {
    Request(2.0f, "first");
    RunSeconds(0.5);
    Request(0.0f, "second");
    RunSeconds(4.0);
    EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
}

TEST_F(FrontAd, ARequestWithoutCompletionEndsQuietly) {
    for (bool showAd : {true, false}) {
        ads->showAd = showAd;
        ads->ShowFrontAd(0.5f);
    }
    RunSeconds(2.0);
    EXPECT_EQ(GetScene().Tasks().Count(), 0u) << "both sequences ran to their end";
}

TEST_F(FrontAd, TheCompletionGoesWithTheManagersObject) {
    Request(1.0f, "closed");
    GetScene().Destroy(ads->GetSceneObject());
    RunSeconds(3.0);
    EXPECT_TRUE(closed.empty());
}

}  // namespace
