/*
 * Tests the ads manager against the simulated ads SDK and a forced network state. The fixture
 * builds a scene holding the internet monitor and the manager, and the tests then advance frames
 * and look at the overlay, the loaded ads, the banner and the recorded completions. Requests are
 * timed in unscaled time, because the game may be frozen while an ad is due. The SDK, the forced
 * network and the time scale are shared by the whole process, so the fixture puts them back after
 * each test. The last test reaches the private ad timer through a probe class.
 */
#include "Backend/VAdmobManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Scripts/Managers/VInternetManager.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "framework/System/VCoroutine.h"
#include "sdk/ads/BannerView.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::SceneObject;
using engine::Time;
using sdk::ads::FullScreenAd;
using sdk::ads::MobileAds;
using sdk::network::Reachability;
using sdk::network::ReachabilityKind;
using VT::MANAGER::VAdmobManager;

namespace VT::MANAGER {
/// The tests' window on the ads manager's private ad timer.
class VAdmobManagerProbe {
public:
    static bool HasTimer(const VAdmobManager& ads) { return ads._adTimer != nullptr; }
    // Reads through the timer pointer without a check, as Start does too, so a test asserts
    // HasTimer first.
    static bool CanShow(const VAdmobManager& ads) { return ads._adTimer->IsCanShowAd; }
    static void Start(VAdmobManager& ads, float second) { ads._adTimer->StartTimer(second); }
};
}  // namespace VT::MANAGER

namespace {

using VT::MANAGER::VAdmobManagerProbe;

constexpr const char* kTestBanner = "ca-app-pub-3940256099942544/6300978111";
constexpr const char* kTestFront = "ca-app-pub-3940256099942544/1033173712";
constexpr const char* kTestReward = "ca-app-pub-3940256099942544/5224354917";
constexpr const char* kOwnBanner = "ca-app-pub-1111111111111111/2222222222";
constexpr const char* kOwnFront = "ca-app-pub-1111111111111111/3333333333";

/// A scene with the internet monitor and the ads manager, started while the device reports
/// `network`. Loads take 0.4 s of real time; a shown ad stays open until closed.
class Ads : public testing_support::EngineFixture {
protected:
    // Reset here as well as in the destructor, so a test does not depend on what ran before it.
    Ads() { MobileAds::Reset(); }
    ~Ads() override {
        MobileAds::Reset();
        Reachability::ClearForced();
        Time::SetTimeScale(1.0f);
    }

    void Start(ReachabilityKind network = ReachabilityKind::LocalArea, bool frontAd = true,
               bool rewardAd = true) {
        // Forced before the scene loads, so the components already find this state when they
        // start.
        Reachability::Force(network);
        GetEngine().LoadScene([&](Scene& scene) {
            monitor = &scene.CreateObject("Internet").AddComponent<VInternetManager>();
            ads = &scene.CreateObject("Ads").AddComponent<VAdmobManager>();
            ads->SetBannerAdId(kOwnBanner);
            ads->SetFrontAd(frontAd, kOwnFront);
            ads->SetRewardAd(rewardAd, "ca-app-pub-1111111111111111/4444444444");
            // With test mode on, the units set above are not the ones requested; they come into
            // use once a test turns it off.
            ads->SetTestMode(true);
        });
        RunSeconds(1.0);  // initialised and, online, both ads loaded
    }

    // Lets the monitor notice a change of network and the loads it starts complete.
    void SwitchNetwork(ReachabilityKind network) {
        Reachability::Force(network);
        RunSeconds(5.5);
    }

    // Asks for the interstitial and, on completion, records the label and the real seconds since
    // the request. The entries in closed and closedAfter share an index, in the order of
    // completion. Unscaled time keeps counting at time scale 0.
    void Request(float startDelay, std::string label) {
        double requested = Time::UnscaledTime();
        ads->ShowFrontAd(startDelay, [this, requested, label] {
            closed.push_back(label);
            closedAfter.push_back(Time::UnscaledTime() - requested);
        });
    }

    // Closes the ad by destroying its overlay object. The assertion leaves just this helper when
    // no ad is open: the calling test is marked as failed but goes on.
    static void CloseOpenAd() {
        SceneObject* overlay = FullScreenAd::OpenOverlay();
        ASSERT_NE(overlay, nullptr);
        overlay->GetScene().Destroy(*overlay);
    }

    VInternetManager* monitor = nullptr;
    VAdmobManager* ads = nullptr;
    std::vector<std::string> closed;
    std::vector<double> closedAfter;
};

// One request and its outcome. expectedSeconds is the time from request to completion, not to the
// ad: with ads on it is startDelay plus 1 s, loaded ad or not, and with ads off it is startDelay
// alone.
struct DelayCase {
    const char* what;
    bool showAd;
    ReachabilityKind network;
    float startDelay;
    double expectedSeconds;
    bool adShows;
};
void PrintTo(const DelayCase& tested, std::ostream* out) {
    *out << tested.what;
}

class FrontAdDelay : public Ads, public testing::WithParamInterface<DelayCase> {};

// The game is frozen (time scale 0) whenever it asks for the game-over interstitial, so every
// case runs frozen: the waits must count real time.
TEST_P(FrontAdDelay, CallsBackExactlyOnceAfterTheDelayInRealTimeWhileTheGameIsFrozen) {
    const DelayCase& tested = GetParam();
    Start(tested.network);
    ads->SetShowAd(tested.showAd);
    // Loading depends on the network and not on the show flag, so the ads-off case on Wi-Fi really
    // has an ad it could have shown.
    ASSERT_EQ(ads->FrontAd() != nullptr, tested.network != ReachabilityKind::NotReachable);
    Time::SetTimeScale(0.0f);
    const double requested = Time::UnscaledTime();
    Request(tested.startDelay, "closed");

    double shownAfter = -1.0;
    // 480 frames are eight seconds at 60 a second, far past the longest expected wait of 3 s, so a
    // second callback would be caught.
    for (int frame = 0; frame < 8 * 60; ++frame) {
        RunFrames(1);
        // Keeps the first frame with an overlay; -1 remains when there was none. The ad is never
        // closed here, so the completion does not wait for the close.
        if (shownAfter < 0.0 && FullScreenAd::OpenOverlay() != nullptr)
            shownAfter = Time::UnscaledTime() - requested;
    }
    ASSERT_EQ(closed.size(), 1u) << "exactly once, however long the game stays frozen";
    // Frames are discrete, so the callback may land up to a frame and a half off.
    EXPECT_NEAR(closedAfter[0], tested.expectedSeconds, 1.5 / 60.0);
    if (tested.adShows) {
        EXPECT_NEAR(shownAfter, tested.startDelay, 1.5 / 60.0) << "the ad shows after the delay";
    } else {
        EXPECT_LT(shownAfter, 0.0) << "no ad shows";
    }
}

constexpr auto kWifi = ReachabilityKind::LocalArea;
constexpr auto kNone = ReachabilityKind::NotReachable;

// In the first case the ad opens at 2.0 s and the completion runs at 3.0 s. Offline the same 3.0 s
// pass with no ad, and with ads off the extra second falls away: 2.0 s, or at once without a
// delay.
INSTANTIATE_TEST_SUITE_P(
    ShowFrontAd, FrontAdDelay,
    testing::Values(DelayCase{"GameOverWithAdLoaded", true, kWifi, 2.0f, 3.0, true},
                    DelayCase{"GameOverOffline", true, kNone, 2.0f, 3.0, false},
                    DelayCase{"AdsOffLoaded", false, kWifi, 2.0f, 2.0, false},
                    DelayCase{"AdsOffOffline", false, kNone, 2.0f, 2.0, false},
                    DelayCase{"NoDelayLoaded", true, kWifi, 0.0f, 1.0, true},
                    DelayCase{"AdsOffNoDelay", false, kWifi, 0.0f, 0.0, false}),
    [](const testing::TestParamInfo<DelayCase>& tested) { return std::string(tested.param.what); });

// The first request is due at 2 + 1 = 3.0 s. The second, made at 0.5 s without delay, is due at
// 1.5 s and so finishes first. A single shared completion would lose one label or repeat the
// other.
TEST_F(Ads, OverlappingRequestsEachCallTheirOwnCompletion) {
    Start(kNone);
    Request(2.0f, "first");
    RunSeconds(0.5);
    Request(0.0f, "second");
    RunSeconds(4.0);
    EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
}

TEST_F(Ads, ARequestWithoutCompletionShowsTheAdAndEndsQuietly) {
    Start();
    // The baseline is taken before any request, so equality at the end means that neither sequence
    // left a task behind.
    const std::size_t othersTasks = GetScene().Tasks().Count();  // the monitor's check
    ads->ShowFrontAd(0.0f);
    RunFrames(2);
    EXPECT_NE(FullScreenAd::OpenOverlay(), nullptr);
    ads->SetShowAd(false);
    ads->ShowFrontAd(0.5f);
    RunSeconds(2.0);
    EXPECT_EQ(GetScene().Tasks().Count(), othersTasks) << "both sequences ran to their end";
}

TEST_F(Ads, TheCompletionGoesWithTheManagersObject) {
    Start();
    Request(1.0f, "closed");
    // Destroyed within the 1 s delay. The completion would have been due at 2 s, so 3 s are enough
    // to see that it stays away.
    GetScene().Destroy(ads->GetSceneObject());
    RunSeconds(3.0);
    EXPECT_TRUE(closed.empty());
}

// After every shown ad, whether it closed or failed to open, the used ad is thrown away and a
// fresh one requested.
TEST_F(Ads, AClosedOrFailedInterstitialIsReplacedByANewlyLoadedOne) {
    Start();
    for (bool failToOpen : {false, true}) {
        SCOPED_TRACE(failToOpen ? "failed to open" : "closed");
        // Holding the used ad keeps the object alive after the manager drops it. It can then be
        // asked whether it was destroyed, and a new ad cannot reuse its address and pass for the
        // same one.
        std::shared_ptr<const sdk::ads::InterstitialAd> shown = ads->FrontAd();
        ASSERT_NE(shown, nullptr);
        // Set before the request, since with no delay the ad tries to open within the next two
        // frames.
        if (failToOpen) MobileAds::SetShowFailure(sdk::ads::AdError{9, "Creative failed"});
        Request(0.0f, "closed");
        RunFrames(2);
        if (!failToOpen) CloseOpenAd();
        // Long enough for both the completion, due 1 s after the request, and the 0.4 s load of
        // the replacement.
        RunSeconds(1.0);
        EXPECT_TRUE(shown->IsDestroyed());
        ASSERT_NE(ads->FrontAd(), nullptr);
        EXPECT_NE(ads->FrontAd(), shown);
        EXPECT_TRUE(ads->FrontAd()->CanShowAd());
        MobileAds::SetShowFailure(std::nullopt);
    }
    EXPECT_EQ(closed.size(), 2u);
}

TEST_F(Ads, WithoutUseFrontAdNoInterstitialIsLoadedAndARequestOnlyWaits) {
    Start(kWifi, /*frontAd=*/false, /*rewardAd=*/false);
    // A change of network is the other occasion on which ads are loaded, so it must leave both
    // empty too.
    SwitchNetwork(ReachabilityKind::CarrierData);
    EXPECT_EQ(ads->FrontAd(), nullptr);
    EXPECT_EQ(ads->RewardAd(), nullptr);
    Request(0.0f, "closed");
    // With ads on, the 1 s wait applies even though there is no ad; 1.1 s just covers it.
    RunSeconds(1.1);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
    EXPECT_EQ(closed.size(), 1u);
}

TEST_F(Ads, TheRewardComesOnlyWhenEarnedAndNeverWithAdsOff) {
    Start();
    int rewarded = 0;
    int rewardClosed = 0;
    ads->ShowRewardAd(
        0.0f, [&] { ++rewarded; }, [&] { ++rewardClosed; });
    // Past the time needed to earn the reward. Both callbacks have run by then although the ad is
    // still open, which CloseOpenAd confirms by finding its overlay.
    RunSeconds(MobileAds::kRewardSeconds + 0.2);
    EXPECT_EQ(rewarded, 1);
    EXPECT_EQ(rewardClosed, 1);
    CloseOpenAd();
    RunSeconds(1.0);
    ASSERT_NE(ads->RewardAd(), nullptr) << "a fresh rewarded ad after the close";

    // With ads off the close callback still arrives, so a caller waiting for it goes on, but the
    // reward count stays at 1.
    ads->SetShowAd(false);
    ads->ShowRewardAd(
        0.5f, [&] { ++rewarded; }, [&] { ++rewardClosed; });
    RunSeconds(4.0);
    EXPECT_EQ(rewarded, 1);
    EXPECT_EQ(rewardClosed, 2);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
}

// Banner.

TEST_F(Ads, TheBannerWaitsToBeAskedForAndTestModeChoosesTheTestUnits) {
    Start();
    EXPECT_EQ(ads->Banner(), nullptr) << "nothing shown at start-up";
    ads->ShowBannerAd();
    RunSeconds(0.5);
    ASSERT_NE(ads->Banner(), nullptr);
    EXPECT_EQ(ads->Banner()->UnitId(), kTestBanner);
    EXPECT_EQ(ads->Banner()->Position(), sdk::ads::AdPosition::Bottom);
    EXPECT_NE(ads->Banner()->Strip(), nullptr);
    EXPECT_EQ(ads->FrontAd()->UnitId(), kTestFront);
    EXPECT_EQ(ads->RewardAd()->UnitId(), kTestReward);

    ads->SetTestMode(false);
    // The mode is read when a banner is made, so a new one has to be asked for. Its unit is known
    // at once, before the load completes.
    ads->ShowBannerAd();
    EXPECT_EQ(ads->Banner()->UnitId(), kOwnBanner);
}

TEST_F(Ads, ShowingTwiceLeavesOneBannerAndHidingAllowsANewOne) {
    Start();
    ads->HideBannerAd();  // none yet: nothing happens
    ads->ShowBannerAd();
    RunSeconds(0.5);
    // A Ref reads as null once its object is destroyed, so the old strip can be tested without a
    // dangling pointer.
    engine::Ref<SceneObject> first = ads->Banner()->Strip();
    ads->ShowBannerAd();
    RunSeconds(0.5);
    EXPECT_EQ(first.Get(), nullptr) << "the first banner is gone";
    ASSERT_NE(ads->Banner(), nullptr);
    engine::Ref<SceneObject> second = ads->Banner()->Strip();
    EXPECT_NE(second.Get(), nullptr);

    ads->HideBannerAd();
    RunFrames(1);
    EXPECT_EQ(ads->Banner(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    ads->ShowBannerAd();
    RunSeconds(0.5);
    EXPECT_NE(ads->Banner()->Strip(), nullptr);
}

// The banner asked for with ads off is not kept for later: the reconnection brings none. The flag
// stops showing, not loading, so both full-screen ads arrive.
TEST_F(Ads, WithAdsOffNoBannerEvenOnReconnectionButFullScreenAdsStillLoad) {
    Start(kNone);
    ads->SetShowAd(false);
    ads->ShowBannerAd();
    SwitchNetwork(kWifi);
    EXPECT_EQ(ads->Banner(), nullptr);
    EXPECT_NE(ads->FrontAd(), nullptr);
    EXPECT_NE(ads->RewardAd(), nullptr);
}

// Started offline, the banner asked for stays empty; each reconnection, including a change
// between the two connected kinds, replaces it and reloads both full-screen ads.
TEST_F(Ads, EachReconnectionReplacesTheBannerAndReloadsBothAds) {
    Start(kNone);
    ads->ShowBannerAd();
    RunSeconds(1.0);
    ASSERT_NE(ads->Banner(), nullptr);
    EXPECT_EQ(ads->Banner()->Strip(), nullptr) << "an offline banner stays empty";
    EXPECT_EQ(ads->FrontAd(), nullptr);

    SwitchNetwork(ReachabilityKind::CarrierData);
    ASSERT_NE(ads->Banner(), nullptr);
    EXPECT_NE(ads->Banner()->Strip(), nullptr);
    ASSERT_NE(ads->FrontAd(), nullptr);
    ASSERT_NE(ads->RewardAd(), nullptr);

    // Old strip and ads are held across the switch, to show that they were destroyed and not
    // merely replaced in the manager.
    engine::Ref<SceneObject> strip = ads->Banner()->Strip();
    std::shared_ptr<const sdk::ads::InterstitialAd> front = ads->FrontAd();
    std::shared_ptr<const sdk::ads::RewardedAd> reward = ads->RewardAd();
    SwitchNetwork(kWifi);
    EXPECT_EQ(strip.Get(), nullptr) << "carrier to Wi-Fi replaced the banner";
    EXPECT_NE(ads->Banner()->Strip(), nullptr);
    EXPECT_TRUE(front->IsDestroyed());
    EXPECT_TRUE(reward->IsDestroyed());
    EXPECT_NE(ads->FrontAd(), front);
    EXPECT_NE(ads->RewardAd(), reward);
}

TEST_F(Ads, TheConnectHandlerLeavesWithTheManager) {
    Start(kNone);
    // Compared as a difference, so other subscribers to the same event do not matter.
    const std::size_t subscribed = monitor->onNetworkConnect.Count();
    GetScene().Destroy(ads->GetSceneObject());
    RunFrames(1);
    EXPECT_EQ(monitor->onNetworkConnect.Count(), subscribed - 1);
    SwitchNetwork(kWifi);  // nothing left to call
}

// Ad timer.

TEST_F(Ads, TheAdTimerRunsInScaledTimeAndIgnoresARestart) {
    Start();
    ASSERT_TRUE(VAdmobManagerProbe::HasTimer(*ads));
    // The timer needs the task runner that VCoroutine::Initialize provides. The refused start
    // leaves no trace, as the start after it works normally.
    EXPECT_THROW(VAdmobManagerProbe::Start(*ads, 1.0f), std::logic_error) << "no task runner";

    VT::LIBRARY::VCoroutine::Initialize(*ads);
    VAdmobManagerProbe::Start(*ads, 1.0f);
    RunSeconds(0.5);
    // The timer has 0.5 s of its 1 s behind it here. The frozen 2 s add nothing, 0.45 s more make
    // 0.95, and the last 0.1 s take it past 1. A restart, or an extension to 5 s, would leave it
    // unfinished at that point.
    VAdmobManagerProbe::Start(*ads, 5.0f);  // running: neither restarted nor extended
    Time::SetTimeScale(0.0f);
    RunSeconds(2.0);
    EXPECT_FALSE(VAdmobManagerProbe::CanShow(*ads)) << "stands still while frozen";
    Time::SetTimeScale(1.0f);
    RunSeconds(0.45);
    EXPECT_FALSE(VAdmobManagerProbe::CanShow(*ads));
    RunSeconds(0.1);
    EXPECT_TRUE(VAdmobManagerProbe::CanShow(*ads));

    // A finished timer does accept a new start, which clears the permission again.
    VAdmobManagerProbe::Start(*ads, 1.0f);
    EXPECT_FALSE(VAdmobManagerProbe::CanShow(*ads)) << "a new run starts from elapsed";
}

}  // namespace
