/*
 * Runs an ad SDK through a whole session in a simulated engine: start-up, loading, banners, and
 * full-screen ads with their close button, countdowns and reward. A test asks for something,
 * advances an exact number of frames and compares what has arrived; Record turns an ad's events
 * into words in one shared list, so order and silence are checked together. The SDK's settings,
 * the forced network state and the time scale are global, so the Ads fixture resets them around
 * each test. Banner and FullScreen initialise the SDK first, since a load without that ends in an
 * error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/EventTriggerType.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "sdk/ads/BannerView.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

using engine::SceneObject;
using engine::Time;
using engine::Vector2;
using sdk::ads::AdError;
using sdk::ads::AdPosition;
using sdk::ads::AdSize;
using sdk::ads::AdValue;
using sdk::ads::BannerView;
using sdk::ads::FullScreenAd;
using sdk::ads::InterstitialAd;
using sdk::ads::MobileAds;
using sdk::ads::Reward;
using sdk::ads::RewardedAd;
using sdk::network::Reachability;
using sdk::network::ReachabilityKind;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

namespace {

constexpr const char* kUnit = "ca-app-pub-1234567890123456/1234567890";
constexpr int kLatencyFrames = 24;  // the default 0.4 s at 60 frames a second
// The 2 s a rewarded ad has to stay on screen, at 60 frames a second.
constexpr int kRewardFrames = 120;
const Vector2 kScreenCentre{540.0f, 960.0f};
// The screen is 1080 by 1920 with y growing upwards, so this point lies 80 in from both the right
// and the top edge, inside a corner button of at least 120 a side.
const Vector2 kNearTopRightCorner{1000.0f, 1840.0f};

// The texts under `object`, in hierarchy order.
void CollectTexts(const SceneObject& object, std::vector<std::string>& texts) {
    if (auto* text = object.GetComponent<engine::Text>()) texts.push_back(text->text);
    for (SceneObject* child : object.Children())
        CollectTexts(*child, texts);
}
std::vector<std::string> Texts(const SceneObject* root) {
    std::vector<std::string> texts;
    // No root gives an empty list, so a content check on a missing overlay or strip fails with a
    // readable message instead of following a null pointer.
    if (root != nullptr) CollectTexts(*root, texts);
    return texts;
}
// Searches depth first, parents before children, and returns the first exact match or null. The
// text belongs to its scene object, so the pointer is good only while that object exists.
engine::Text* FindText(const SceneObject& object, const std::string& text) {
    if (auto* found = object.GetComponent<engine::Text>(); found && found->text == text)
        return found;
    for (SceneObject* child : object.Children()) {
        if (engine::Text* found = FindText(*child, text)) return found;
    }
    return nullptr;
}

class Ads : public testing_support::EngineFixture {
protected:
    // The SDK is reset before the scene loads, so nothing of an earlier test carries over. The
    // network is forced on, which keeps the results independent of the machine running the tests.
    Ads() {
        MobileAds::Reset();
        Reachability::Force(ReachabilityKind::LocalArea);
        GetEngine().LoadScene([](engine::Scene&) {});
        RunFrames(1);
    }
    // Runs after a failed assertion too, so a frozen clock or a forced network state cannot leak
    // into the next test.
    ~Ads() override {
        MobileAds::Reset();
        Reachability::ClearForced();
        Time::SetTimeScale(1.0f);
    }

    // The completion comes at the next frame, so one frame is enough for the SDK to count as
    // initialised.
    void Initialize() {
        MobileAds::Initialize({});
        RunFrames(1);
    }

    // What one load delivered. Held by the completion, so a completion arriving after the
    // test stopped looking writes nowhere dangerous.
    template <class Ad>
    struct Outcome {
        int calls = 0;
        std::shared_ptr<Ad> ad;
        std::optional<AdError> error;
    };
    template <class Ad>
    std::shared_ptr<Outcome<Ad>> StartLoad(const std::string& unitId = kUnit) {
        auto outcome = std::make_shared<Outcome<Ad>>();
        // Captures the shared outcome by value, so the completion itself keeps it alive for as
        // long as it may still be called.
        Ad::Load(unitId, {}, [outcome](std::shared_ptr<Ad> ad, const AdError* error) {
            ++outcome->calls;
            outcome->ad = std::move(ad);
            // Copies the error out, because the pointer is only known to be good during the call.
            if (error != nullptr) outcome->error = *error;
        });
        return outcome;
    }
    template <class Ad>
    std::shared_ptr<Ad> Loaded() {
        // Needs an initialised SDK and a network. The check is an EXPECT because ASSERT cannot be
        // used in a function that returns a value, so after a failed load the caller gets null.
        // The outcome is dropped on return, which leaves the caller to own the ad; the tests that
        // release an ad depend on that.
        auto outcome = StartLoad<Ad>();
        RunFrames(kLatencyFrames);
        EXPECT_NE(outcome->ad, nullptr) << "loaded within the latency";
        return outcome->ad;
    }

    void Tap(Vector2 at) {
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }

    // A game canvas under everything, counting the taps that reach it.
    void AddGameButton(std::function<void()> onTap = {}) {
        SceneObject& root = GetScene().CreateObject("Game UI");
        root.AddComponent<engine::Canvas>();
        SceneObject& button = GetScene().CreateObject("Button", &root);
        auto& rect = button.AddComponent<engine::RectTransform>();
        // Anchors at opposite corners with a zero sizeDelta stretch the button over the whole
        // canvas, so a tap the ad's own UI does not take lands here and is counted.
        rect.anchorMin = {0.0f, 0.0f};
        rect.anchorMax = {1.0f, 1.0f};
        rect.sizeDelta = {0.0f, 0.0f};
        button.AddComponent<engine::Image>();
        button.AddComponent<engine::EventTrigger>().AddEntry(
            engine::EventTriggerType::PointerClick,
            [this, onTap = std::move(onTap)](const engine::PointerEvent&) {
                ++gameTaps;
                if (onTap) onTap();
            });
    }

    // The handlers refer to the fixture, not to the banner, so they neither keep it alive nor
    // touch it. A failure carries its code, as in "failed 9".
    void Record(BannerView& banner) {
        banner.OnBannerAdLoaded += [this] { events.push_back("loaded"); };
        banner.OnBannerAdLoadFailed += [this](const AdError& error) {
            events.push_back("failed " + std::to_string(error.code));
        };
        banner.OnAdImpressionRecorded += [this] { events.push_back("impression"); };
        banner.OnAdPaid += [this](const AdValue&) { events.push_back("paid"); };
        banner.OnAdClicked += [this] { events.push_back("clicked"); };
    }
    // Call it before a test adds handlers of its own: handlers run in the order they were added,
    // so the word is already in the list when a later one releases the ad.
    void Record(FullScreenAd& ad) {
        ad.OnAdFullScreenContentOpened += [this] { events.push_back("opened"); };
        ad.OnAdImpressionRecorded += [this] { events.push_back("impression"); };
        ad.OnAdPaid += [this](const AdValue&) { events.push_back("paid"); };
        ad.OnAdClicked += [this] { events.push_back("clicked"); };
        ad.OnAdFullScreenContentClosed += [this] { events.push_back("closed"); };
        ad.OnAdFullScreenContentFailed += [this](const AdError& error) {
            events.push_back("failed " + std::to_string(error.code));
        };
    }

    std::vector<std::string> events;
    int gameTaps = 0;
};

// Initialisation and loading.

TEST_F(Ads, InitialisationCompletesOnceAtTheNextFrame) {
    int calls = 0;
    MobileAds::Initialize([&](const sdk::ads::InitializationStatus&) { ++calls; });
    EXPECT_EQ(calls, 0) << "never from inside the call";
    EXPECT_FALSE(MobileAds::IsInitialized());
    RunFrames(1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(MobileAds::IsInitialized());
    // A few more frames would show a completion that is sent again on each one.
    RunFrames(5);
    EXPECT_EQ(calls, 1);
}

TEST_F(Ads, ResetIsAFreshLaunchEvenWithAnInitialisationUnderWay) {
    MobileAds::SetLoadLatency(2.0);
    MobileAds::SetAutoCloseSeconds(3.0);
    MobileAds::SetShowFailure(AdError{9, "Creative failed"});
    int calls = 0;
    MobileAds::Initialize([&](const sdk::ads::InitializationStatus&) { ++calls; });
    MobileAds::Reset();
    // The dropped initialisation would have completed after one frame, so two are enough to prove
    // it never will.
    RunFrames(2);
    EXPECT_EQ(calls, 0) << "the earlier launch's initialisation is dropped";
    EXPECT_FALSE(MobileAds::IsInitialized());
    EXPECT_DOUBLE_EQ(MobileAds::LoadLatency(), 0.4);
    EXPECT_EQ(MobileAds::AutoCloseSeconds(), std::nullopt);
    EXPECT_FALSE(MobileAds::ShowFailure().has_value());
    // The last proof of a fresh start: a load is refused at the next frame, just as it is when
    // nothing was ever initialised.
    auto outcome = StartLoad<InterstitialAd>();
    RunFrames(1);
    ASSERT_TRUE(outcome->error.has_value());
    EXPECT_EQ(outcome->error->code, sdk::ads::kErrorNotInitialized);
}

TEST_F(Ads, UnitIdentifiersMustHaveTheNetworksForm) {
    struct Case {
        const char* id;
        bool valid;
    };
    // The accepted form is the lower-case prefix, 16 digits, a slash and 10 digits, with nothing
    // after them. Apart from the empty string, each bad row departs from it in one respect, so a
    // failure points at the rule that was missed.
    const Case cases[] = {
        {kUnit, true},
        {"ca-app-pub-0000000000000000/0000000000", true},
        {"", false},
        {"ca-app-pub-123456789012345/1234567890", false},    // 15 publisher digits
        {"ca-app-pub-1234567890123456/123456789", false},    // 9 unit digits
        {"ca-app-pub-1234567890123456/12345678901", false},  // 11 unit digits
        {"ca-app-pub-1234567890123456-1234567890", false},   // no slash
        {"ca-app-pub-12345678901234x6/1234567890", false},
        {"ca-app-pub-1234567890123456/123456789x", false},
        {"ca-app-pux-1234567890123456/1234567890", false},
        {"ca-app-pub-1234567890123456/1234567890 ", false},
        {"CA-APP-PUB-1234567890123456/1234567890", false},
    };
    for (const Case& tested : cases)
        EXPECT_EQ(MobileAds::IsValidUnitId(tested.id), tested.valid) << '"' << tested.id << '"';
}

struct LoadCase {
    // Also serves as the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    bool initialize;
    const char* unitId;
    ReachabilityKind network;
    int code;  // 0: the ad arrives
    // The exact frame, counted from the call, at which the completion is due; the check looks one
    // frame before it as well.
    int frames;
};
// GoogleTest finds this through the namespace of LoadCase, so the two have to stay in the same
// one.
void PrintTo(const LoadCase& tested, std::ostream* out) {
    *out << tested.what;
}

class AdLoad : public Ads, public testing::WithParamInterface<LoadCase> {
protected:
    template <class Ad>
    void Check() {
        const LoadCase& tested = GetParam();
        if (tested.initialize) Initialize();
        // Set after the initialisation, so the row's network state can affect only the load.
        Reachability::Force(tested.network);
        auto outcome = StartLoad<Ad>(tested.unitId);
        EXPECT_EQ(outcome->calls, 0) << "never from inside the call";
        // For a row of 24 this stops at 23, the last frame on which nothing may have arrived. For
        // a row of 1 it runs none, and the check repeats the one above.
        RunFrames(tested.frames - 1);
        EXPECT_EQ(outcome->calls, 0) << "not before " << tested.frames << " frames";
        RunFrames(1);
        // Leaves only Check when it fails, so the test still goes on to the other kind of ad.
        ASSERT_EQ(outcome->calls, 1);
        if (tested.code == 0) {
            ASSERT_NE(outcome->ad, nullptr);
            EXPECT_FALSE(outcome->error.has_value());
            EXPECT_EQ(outcome->ad->UnitId(), tested.unitId);
            EXPECT_TRUE(outcome->ad->CanShowAd());
        } else {
            EXPECT_EQ(outcome->ad, nullptr);
            ASSERT_TRUE(outcome->error.has_value());
            EXPECT_EQ(outcome->error->code, tested.code);
            EXPECT_FALSE(outcome->error->message.empty());
        }
        RunFrames(30);
        EXPECT_EQ(outcome->calls, 1) << "exactly once";
    }
};

// Both kinds go through the same fixture one after the other, so in the rows that initialise, the
// second pass calls Initialize on an SDK that is already up.
TEST_P(AdLoad, CompletesOnceAtTheRightFrameWithTheRightOutcome) {
    {
        SCOPED_TRACE("interstitial");
        Check<InterstitialAd>();
    }
    {
        SCOPED_TRACE("rewarded");
        Check<RewardedAd>();
    }
}

// A malformed identifier or a missing initialisation is answered at the next frame, since neither
// depends on the network. Being offline is found out only when the latency is over, so that
// failure takes the full 24 frames, like a success.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AdLoad,
    testing::Values(LoadCase{"Online", true, kUnit, ReachabilityKind::LocalArea, 0, kLatencyFrames},
                    LoadCase{"CarrierData", true, kUnit, ReachabilityKind::CarrierData, 0,
                             kLatencyFrames},
                    LoadCase{"Offline", true, kUnit, ReachabilityKind::NotReachable,
                             sdk::ads::kErrorNetwork, kLatencyFrames},
                    LoadCase{"InvalidUnitId", true, "ca-app-pub-123/456",
                             ReachabilityKind::LocalArea, sdk::ads::kErrorInvalidRequest, 1},
                    LoadCase{"NotInitialized", false, kUnit, ReachabilityKind::LocalArea,
                             sdk::ads::kErrorNotInitialized, 1}),
    [](const testing::TestParamInfo<LoadCase>& tested) { return std::string(tested.param.what); });

TEST_F(Ads, ALoadAskedForRightAfterInitializeGoesAhead) {
    MobileAds::Initialize({});
    // No frame lies between the two calls, so the initialisation is still pending here. That must
    // count as under way, not as missing, and must not push the ad beyond the usual 24 frames.
    auto outcome = StartLoad<InterstitialAd>();
    RunFrames(kLatencyFrames);
    EXPECT_NE(outcome->ad, nullptr);
}

TEST_F(Ads, TheNetworkIsReadWhenTheLatencyIsOverNotWhenAsked) {
    Initialize();
    Reachability::Force(ReachabilityKind::NotReachable);
    // Asked for offline at frame 0 and due at 24, with the network back from 12, so it succeeds.
    // The second load is asked for online at 12 and due at 36, with the network gone from 24, so
    // it fails. Reading the network at the call would turn both results round.
    auto cameOnline = StartLoad<InterstitialAd>();
    RunFrames(kLatencyFrames / 2);
    Reachability::Force(ReachabilityKind::LocalArea);
    auto wentOffline = StartLoad<InterstitialAd>();
    RunFrames(kLatencyFrames / 2);
    EXPECT_NE(cameOnline->ad, nullptr);
    Reachability::Force(ReachabilityKind::NotReachable);
    RunFrames(kLatencyFrames / 2);
    ASSERT_TRUE(wentOffline->error.has_value());
    EXPECT_EQ(wentOffline->error->code, sdk::ads::kErrorNetwork);
}

TEST_F(Ads, LoadsTakeRealTimeWhileTheGameIsFrozen) {
    Initialize();
    MobileAds::SetLoadLatency(1.0);
    Time::SetTimeScale(0.0f);
    auto outcome = StartLoad<RewardedAd>();
    // One second is 60 frames, so 59 stop just short of it. With the time scale at zero, a wait in
    // game time would never end.
    RunFrames(59);
    EXPECT_EQ(outcome->calls, 0);
    RunFrames(1);
    EXPECT_NE(outcome->ad, nullptr);
}

// A load asked for from a tap starts in the input stage, before the frame's update pass: the
// frame already under way must not count towards its latency.
TEST_F(Ads, ALoadAskedForDuringAFrameWaitsItsWholeLatency) {
    Initialize();
    std::shared_ptr<Outcome<InterstitialAd>> outcome;
    AddGameButton([&] { outcome = StartLoad<InterstitialAd>(); });
    engine::Input::FeedPointerButton(0, true, kScreenCentre);
    RunFrames(1);
    engine::Input::FeedPointerButton(0, false, kScreenCentre);
    // The release makes the click, and the click starts the load inside this very frame. It
    // therefore counts as frame zero: nothing may come in the next 23, and the ad is due on the
    // 24th.
    RunFrames(1);
    ASSERT_NE(outcome, nullptr);
    RunFrames(kLatencyFrames - 1);
    EXPECT_EQ(outcome->calls, 0);
    RunFrames(1);
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(Ads, PendingLoadsGoWithTheirScene) {
    Initialize();
    auto outcome = StartLoad<InterstitialAd>();
    // Replacing the scene drops the load without an answer, neither an ad nor an error. The SDK
    // itself stays initialised, so the load further down works without a second Initialize.
    GetEngine().LoadScene([](engine::Scene&) {});
    RunFrames(kLatencyFrames * 2);
    EXPECT_EQ(outcome->calls, 0);
    auto again = StartLoad<InterstitialAd>();
    RunFrames(kLatencyFrames);
    EXPECT_NE(again->ad, nullptr) << "the new scene gets its own service";
}

TEST_F(Ads, AnAdTheGameDoesNotKeepIsSimplyGone) {
    Initialize();
    int calls = 0;
    InterstitialAd::Load(kUnit, {},
                         [&](std::shared_ptr<InterstitialAd>, const AdError*) { ++calls; });
    RunFrames(kLatencyFrames + 5);
    EXPECT_EQ(calls, 1);
}

// Banner.

class Banner : public Ads {
protected:
    Banner() { Initialize(); }

    // The strip's own rect on the screen.
    static engine::Rectangle StripRect(const BannerView& banner) {
        // Strip() gives the object with the canvas, and the visible strip is the first
        // RectTransform found from it. A missing one gives an empty rectangle, which fails the
        // size checks.
        auto* rect = banner.Strip()->GetComponentInChildren<engine::RectTransform>();
        return rect != nullptr ? rect->ScreenRect() : engine::Rectangle{};
    }
};

TEST_F(Banner, StaysEmptyUntilLoadedThenDrawsItsStripAndReportsInOrder) {
    BannerView banner(kUnit, AdSize::Banner(), AdPosition::Bottom);
    Record(banner);
    EXPECT_EQ(banner.Strip(), nullptr);
    banner.LoadAd({});
    RunFrames(kLatencyFrames - 1);
    EXPECT_EQ(banner.Strip(), nullptr);
    EXPECT_FALSE(banner.IsLoaded());
    EXPECT_THAT(events, IsEmpty());
    // The 24th frame brings everything at once: the strip, the loaded state and all three events,
    // in this order.
    RunFrames(1);
    ASSERT_NE(banner.Strip(), nullptr);
    EXPECT_TRUE(banner.IsLoaded());
    EXPECT_THAT(events, ElementsAre("loaded", "impression", "paid"));
    EXPECT_EQ(banner.Strip()->GetComponent<engine::Canvas>()->sortingOrder,
              BannerView::kSortingOrder);
    EXPECT_THAT(Texts(banner.Strip()), Contains("Test Ad"));
    EXPECT_THAT(Texts(banner.Strip()), Contains("Test banner  320x50"));
}

TEST_F(Banner, TheStripSitsCentredAtItsEdgeAtTheSizeOfItsDps) {
    struct Case {
        AdPosition position;
        float bottom;
    };
    // 320 by 50 dp come out as 840 by 131 on the 1080 wide screen: a factor of 2.625, with 131.25
    // rounded down. Centring leaves (1080 - 840) / 2 = 120 on each side, and at the top the lower
    // edge lies at 1920 - 131 = 1789.
    for (const Case& tested : {Case{AdPosition::Bottom, 0.0f}, Case{AdPosition::Top, 1789.0f}}) {
        BannerView banner(kUnit, AdSize::Banner(), tested.position);
        banner.LoadAd({});
        RunFrames(kLatencyFrames + 1);
        ASSERT_NE(banner.Strip(), nullptr);
        const engine::Rectangle rect = StripRect(banner);
        EXPECT_FLOAT_EQ(rect.width, 840.0f);
        EXPECT_FLOAT_EQ(rect.height, 131.0f);
        EXPECT_FLOAT_EQ(rect.x, 120.0f) << "centred";
        EXPECT_FLOAT_EQ(rect.y, tested.bottom);
    }
}

TEST_F(Banner, OnlyTheStripTakesTapsTheGameGetsTheRest) {
    AddGameButton();
    BannerView banner(kUnit, AdSize::Banner(), AdPosition::Bottom);
    Record(banner);
    banner.LoadAd({});
    RunFrames(kLatencyFrames);
    events.clear();

    // The strip covers x from 120 to 960 and y from 0 to 131, so this point is on it. The next is
    // above it, and the third is at its height but left of 120, which shows that the strip's
    // canvas does not swallow the whole row.
    Tap({540.0f, 60.0f});
    EXPECT_THAT(events, ElementsAre("clicked"));
    EXPECT_EQ(gameTaps, 0);
    Tap({540.0f, 600.0f});
    Tap({60.0f, 60.0f});  // beside the strip
    EXPECT_EQ(gameTaps, 2);
    EXPECT_THAT(events, ElementsAre("clicked"));
}

TEST_F(Banner, AnOfflineLoadFailsAndLeavesItEmpty) {
    Reachability::Force(ReachabilityKind::NotReachable);
    BannerView banner(kUnit, AdSize::Banner(), AdPosition::Bottom);
    Record(banner);
    banner.LoadAd({});
    RunFrames(kLatencyFrames + 5);
    EXPECT_THAT(events, ElementsAre("failed " + std::to_string(sdk::ads::kErrorNetwork)));
    EXPECT_EQ(banner.Strip(), nullptr);
    EXPECT_FALSE(banner.IsLoaded());
}

TEST_F(Banner, DestroyRemovesTheStripAndSilencesAPendingLoad) {
    BannerView banner(kUnit, AdSize::Banner(), AdPosition::Bottom);
    Record(banner);
    banner.LoadAd({});
    RunFrames(kLatencyFrames);
    // A Ref reads null once its object is destroyed, so it can still be asked after the banner has
    // let go; a raw pointer would dangle.
    engine::Ref<SceneObject> strip = banner.Strip();
    ASSERT_NE(strip.Get(), nullptr);

    // Leaves a load in flight for Destroy to cancel. The 48 frames below outlast this load and the
    // one asked for after Destroy, so either of them would have shown up in `events`.
    banner.LoadAd({});
    banner.Destroy();
    EXPECT_TRUE(banner.IsDestroyed());
    EXPECT_FALSE(banner.IsLoaded());
    EXPECT_EQ(banner.Strip(), nullptr);
    banner.LoadAd({});  // a destroyed banner stays empty
    RunFrames(kLatencyFrames * 2);
    EXPECT_EQ(strip.Get(), nullptr);
    EXPECT_EQ(banner.Strip(), nullptr);
    EXPECT_THAT(events, ElementsAre("loaded", "impression", "paid")) << "only the first load's";
}

TEST_F(Banner, ASecondLoadReplacesTheCreativeAndOnlyTheLatestLoadReports) {
    BannerView banner(kUnit, AdSize::Banner(), AdPosition::Bottom);
    Record(banner);
    banner.LoadAd({});
    RunFrames(kLatencyFrames);
    engine::Ref<SceneObject> first = banner.Strip();
    events.clear();

    banner.LoadAd({});
    RunFrames(kLatencyFrames / 2);
    // Replaces the load asked for 12 frames earlier. The 24 frames after the next check pass both
    // due times, yet only one set of events may come out.
    banner.LoadAd({});
    EXPECT_EQ(banner.Strip(), first.Get()) << "the creative stays until the new one is in";
    RunFrames(kLatencyFrames);
    EXPECT_THAT(events, ElementsAre("loaded", "impression", "paid"));
    EXPECT_EQ(first.Get(), nullptr);
    ASSERT_NE(banner.Strip(), nullptr);
    // Counts the roots drawn at the banner's sorting order, so a strip that was replaced but left
    // behind in the scene would make it 2.
    int strips = 0;
    for (SceneObject* root : GetScene().Roots()) {
        if (auto* canvas = root->GetComponent<engine::Canvas>())
            strips += canvas->sortingOrder == BannerView::kSortingOrder;
    }
    EXPECT_EQ(strips, 1);
}

TEST_F(Banner, DestroyingItFromItsOwnHandlerOrMidLoadIsSafe) {
    auto banner = std::make_unique<BannerView>(kUnit, AdSize::Banner(), AdPosition::Bottom);
    Record(*banner);
    // Runs after the recorder, so "loaded" is noted before the banner destroys itself in the
    // middle of its own event. The impression and the payment are still owed at that point and
    // must be dropped.
    banner->OnBannerAdLoaded += [&] { banner.reset(); };
    banner->LoadAd({});
    RunFrames(kLatencyFrames + 1);
    EXPECT_EQ(banner, nullptr);
    EXPECT_THAT(events, ElementsAre("loaded")) << "nothing after the banner went";

    auto pending = std::make_unique<BannerView>(kUnit, AdSize::Banner(), AdPosition::Bottom);
    pending->LoadAd({});
    RunFrames(2);
    // Released with its load two frames old. When the latency ends there is no banner left to
    // report to, and no strip may be built for it.
    pending.reset();
    RunFrames(kLatencyFrames);
    for (SceneObject* root : GetScene().Roots())
        EXPECT_NE(root->Name(), "Banner Ad");
}

// Interstitial and rewarded.

class FullScreen : public Ads {
protected:
    FullScreen() {
        Initialize();
        AddGameButton();
    }
    static int OverlayCount(engine::Scene& scene) {
        int count = 0;
        for (SceneObject* root : scene.Roots()) {
            auto* canvas = root->GetComponent<engine::Canvas>();
            // An object asked to be destroyed can stay among the roots for a while, so pending
            // ones are not counted as open.
            count += canvas != nullptr && !root->IsDestroyPending() &&
                     canvas->sortingOrder == FullScreenAd::kSortingOrder;
        }
        return count;
    }
};

TEST_F(FullScreen, ShowOpensTheOverlayAndReportsAtTheNextFrame) {
    auto ad = Loaded<InterstitialAd>();
    Record(*ad);
    // Show does its work in two halves: the overlay is there as soon as it returns, while the
    // events wait for the next frame. A handler therefore never runs inside the caller's own call
    // to Show.
    ad->Show();
    EXPECT_THAT(events, IsEmpty()) << "never from inside the call";
    ASSERT_NE(ad->Overlay(), nullptr);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), ad->Overlay());
    EXPECT_TRUE(ad->IsShown());
    EXPECT_FALSE(ad->CanShowAd());
    EXPECT_EQ(ad->Overlay()->GetComponent<engine::Canvas>()->sortingOrder,
              FullScreenAd::kSortingOrder);
    EXPECT_THAT(Texts(ad->Overlay()),
                testing::IsSupersetOf({"Test Ad", "Interstitial", "This is a test ad", "X"}));
    EXPECT_THAT(Texts(ad->Overlay()), Not(Contains(testing::StartsWith("Closes in"))))
        << "no countdown unless auto-close is set";

    RunFrames(1);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid"));
    RunSeconds(10.0);
    EXPECT_NE(ad->Overlay(), nullptr) << "it waits for its close button";
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(FullScreen, TheCloseButtonIsLargeAtTheTopRightAndClosesItOnce) {
    auto ad = Loaded<InterstitialAd>();
    Record(*ad);
    ad->Show();
    RunFrames(1);
    engine::Text* x = FindText(*ad->Overlay(), "X");
    ASSERT_NE(x, nullptr);
    const engine::Rectangle button =
        x->GetSceneObject().GetComponent<engine::RectTransform>()->ScreenRect();
    EXPECT_GE(button.width, 120.0f);
    EXPECT_GE(button.height, 120.0f);
    EXPECT_TRUE(button.Contains(kNearTopRightCorner));

    // The tap that closes the ad lands where the game's button also lies; it must end with the
    // overlay, so gameTaps stays 0. The ten frames that follow would show a second "closed".
    Tap(kNearTopRightCorner);
    EXPECT_EQ(ad->Overlay(), nullptr);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
    RunFrames(10);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid", "closed"));
    EXPECT_EQ(gameTaps, 0);
    EXPECT_EQ(OverlayCount(GetScene()), 0);
    EXPECT_FALSE(ad->CanShowAd()) << "an ad is shown once";
}

TEST_F(FullScreen, AnOverlayTheGameRemovesStillReportsItsClose) {
    auto ad = Loaded<InterstitialAd>();
    Record(*ad);
    ad->Show();
    // Removed before the first frame, so the opening events are still owed. One frame then
    // delivers all four in order, and the game learns of the close although no button was pressed.
    GetScene().Destroy(*ad->Overlay());
    RunFrames(1);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid", "closed"));
    RunFrames(5);
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(FullScreen, TheOverlayTakesEveryTapAndATapOnTheAdIsAClick) {
    auto ad = Loaded<InterstitialAd>();
    Record(*ad);
    ad->Show();
    RunFrames(1);
    events.clear();
    Tap(kScreenCentre);
    Tap({540.0f, 40.0f});  // the backdrop below the creative
    EXPECT_THAT(events, ElementsAre("clicked", "clicked"));
    EXPECT_EQ(gameTaps, 0);
    EXPECT_NE(ad->Overlay(), nullptr);
}

TEST_F(FullScreen, OneOverlayAtATimeAndEachAdShowsOnce) {
    auto first = Loaded<InterstitialAd>();
    auto second = Loaded<RewardedAd>();
    Record(*first);
    Record(*second);
    first->Show();
    EXPECT_FALSE(second->CanShowAd());
    // Refused because the first ad is open, and the repeated Show after it because that ad has
    // already been shown. Both refusals are reported at the next frame, behind the first ad's own
    // events, and neither opens a second overlay.
    second->Show([](Reward) {});
    first->Show();
    EXPECT_EQ(OverlayCount(GetScene()), 1);
    RunFrames(1);
    const std::string notReady = "failed " + std::to_string(sdk::ads::kErrorNotReady);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid", notReady, notReady));
    EXPECT_EQ(second->Overlay(), nullptr);
    EXPECT_FALSE(second->IsShown());

    Tap(kNearTopRightCorner);
    // Being refused did not use the second ad up: it becomes showable again, without a new load.
    EXPECT_TRUE(second->CanShowAd()) << "free once the first is closed";
}

TEST_F(FullScreen, DestroyRemovesAnOpenOverlayWithoutAWord) {
    auto ad = Loaded<InterstitialAd>();
    Record(*ad);
    ad->Show();
    RunFrames(1);
    // Unlike an overlay removed through the scene, an ad the game destroys itself sends no
    // "closed": the list below still ends with "paid".
    ad->Destroy();
    EXPECT_TRUE(ad->IsDestroyed());
    EXPECT_EQ(ad->Overlay(), nullptr);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
    RunFrames(5);
    EXPECT_EQ(OverlayCount(GetScene()), 0);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid"));
    EXPECT_FALSE(ad->CanShowAd());

    ad->Show();
    RunFrames(1);
    EXPECT_EQ(events.back(), "failed " + std::to_string(sdk::ads::kErrorNotReady))
        << "a destroyed ad cannot be shown";
}

TEST_F(FullScreen, AForcedShowFailureIsReportedInsteadOfOpening) {
    auto ad = Loaded<InterstitialAd>();
    std::vector<std::string> errors;
    ad->OnAdFullScreenContentFailed += [&](const AdError& error) {
        errors.push_back(std::to_string(error.code) + " " + error.message);
    };
    MobileAds::SetShowFailure(AdError{9, "Creative failed"});
    ad->Show();
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
    EXPECT_THAT(errors, IsEmpty());
    RunFrames(1);
    EXPECT_THAT(errors, ElementsAre("9 Creative failed"));
    // The failed Show did not spend the ad, so once the forced failure is lifted the same ad
    // opens.
    MobileAds::SetShowFailure(std::nullopt);
    ad->Show();
    EXPECT_NE(FullScreenAd::OpenOverlay(), nullptr);
}

// The game's handlers commonly drop the ad they are told about (to load the next one): the
// events still owed must then be dropped, and nothing of the ad touched again.
TEST_F(FullScreen, AHandlerMayReleaseTheAdAtAnyEvent) {
    const char* sequence[] = {"opened", "impression", "paid", "closed"};
    for (const char* releasedAt : sequence) {
        SCOPED_TRACE(releasedAt);
        events.clear();
        std::shared_ptr<InterstitialAd> ad = Loaded<InterstitialAd>();
        Record(*ad);
        // Added after Record's handlers, so the word is in the list before the ad goes. Released
        // at "impression", for example, the list ends "opened", "impression", and the payment that
        // was still owed is never heard.
        auto release = [&ad] { ad.reset(); };
        const std::string at = releasedAt;
        if (at == "opened") ad->OnAdFullScreenContentOpened += release;
        if (at == "impression") ad->OnAdImpressionRecorded += release;
        if (at == "paid") ad->OnAdPaid += [&ad](const AdValue&) { ad.reset(); };
        if (at == "closed") ad->OnAdFullScreenContentClosed += release;
        ad->Show();
        RunFrames(1);
        // Only in the "closed" round does the ad survive the opening events, and it then needs the
        // tap to reach its last one.
        if (ad) Tap(kNearTopRightCorner);
        RunFrames(3);
        EXPECT_EQ(ad, nullptr);
        EXPECT_EQ(events.back(), at);
        EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
        EXPECT_EQ(OverlayCount(GetScene()), 0);
    }
}

TEST_F(FullScreen, ReleasingAnAdWithItsCountdownsRunningStopsThemSafely) {
    MobileAds::SetAutoCloseSeconds(3.0);
    auto ad = Loaded<RewardedAd>();
    Record(*ad);
    int rewards = 0;
    ad->Show([&](Reward) { ++rewards; });
    // One second in, both countdowns are running: the reward is due at 2 s and the auto-close at 3
    // s. The 4 s after the release pass both times, so a timer left behind would give a reward or
    // send a "closed".
    RunSeconds(1.0);
    ad.reset();
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr);
    RunSeconds(4.0);
    EXPECT_EQ(rewards, 0);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid"));
    EXPECT_EQ(OverlayCount(GetScene()), 0);
}

TEST_F(FullScreen, AutoCloseCountsDownInRealTimeAndClosesItOnce) {
    MobileAds::SetAutoCloseSeconds(3.0);
    Time::SetTimeScale(0.0f);
    auto ad = Loaded<InterstitialAd>();
    Record(*ad);
    ad->Show();
    RunFrames(1);
    EXPECT_THAT(Texts(ad->Overlay()), Contains("Closes in 3"));
    // 61 frames since Show leave just under 2 s, which is shown rounded up as 2. 118 more make 179
    // and leave a sixtieth of a second, still shown as 1, and the 180th frame completes the 3 s
    // and closes the ad.
    RunFrames(60);
    EXPECT_THAT(Texts(ad->Overlay()), Contains("Closes in 2"));
    RunFrames(118);
    ASSERT_NE(ad->Overlay(), nullptr) << "open until 3 s have passed";
    EXPECT_THAT(Texts(ad->Overlay()), Contains("Closes in 1"));
    RunFrames(1);
    EXPECT_EQ(ad->Overlay(), nullptr);
    RunFrames(5);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid", "closed"));
}

TEST_F(FullScreen, TheRewardIsEarnedOnceAfterItsSecondsOnScreen) {
    auto ad = Loaded<RewardedAd>();
    Record(*ad);
    std::vector<Reward> rewards;
    ad->Show([&](Reward reward) { rewards.push_back(reward); });
    EXPECT_THAT(Texts(ad->Overlay()), testing::IsSupersetOf({"Rewarded", "Reward in 2"}));
    // 119 of the 120 frames: a sixtieth of a second is left, and the text rounds it up to 1. The
    // next frame completes the 2 s and gives the reward, with no need to close the ad first.
    RunFrames(kRewardFrames - 1);
    EXPECT_THAT(rewards, IsEmpty());
    EXPECT_THAT(Texts(ad->Overlay()), Contains("Reward in 1"));
    RunFrames(1);
    ASSERT_EQ(rewards.size(), 1u);
    EXPECT_GT(rewards[0].amount, 0.0);
    EXPECT_FALSE(rewards[0].type.empty());
    EXPECT_THAT(Texts(ad->Overlay()), Contains("Reward earned"));
    RunSeconds(2.0);
    ASSERT_NE(ad->Overlay(), nullptr) << "earning the reward does not close it";
    Tap(kNearTopRightCorner);
    RunFrames(5);
    EXPECT_EQ(rewards.size(), 1u);
    EXPECT_THAT(events, ElementsAre("opened", "impression", "paid", "closed"));
}

TEST_F(FullScreen, NoRewardWhenClosedSooner) {
    struct Case {
        const char* what;
        std::optional<double> autoCloseSeconds;
    };
    for (const Case& tested : {Case{"close button", std::nullopt}, Case{"auto-close", 1.0}}) {
        SCOPED_TRACE(tested.what);
        MobileAds::SetAutoCloseSeconds(tested.autoCloseSeconds);
        auto ad = Loaded<RewardedAd>();
        int rewards = 0;
        int closed = 0;
        ad->OnAdFullScreenContentClosed += [&] { ++closed; };
        ad->Show([&](Reward) { ++rewards; });
        // 110 frames are about 1.8 s. The tap adds two, so the close button is used by frame 112,
        // before the reward is due at 120; with auto-close the ad has been gone since 1 s. The 3 s
        // after that pass the due time in both cases.
        RunFrames(kRewardFrames - 10);
        if (!tested.autoCloseSeconds) Tap(kNearTopRightCorner);
        RunSeconds(3.0);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(rewards, 0);
    }
}

// Steady play.

TEST_F(FullScreen, SteadyFramesAllocateNothing) {
    BannerView banner(kUnit, AdSize::Banner(), AdPosition::Bottom);
    banner.LoadAd({});
    auto ad = Loaded<InterstitialAd>();
    // The banner and the interstitial were asked for together and are both in by now. These frames
    // let allocations made only once or just after loading happen before the count is taken.
    RunFrames(30);
    long before = testing_support::AllocationCount();
    RunFrames(120);
    EXPECT_EQ(testing_support::AllocationCount() - before, 0) << "with nothing pending";

    ad->Show();
    RunFrames(30);
    // Taken afresh, because building the overlay and sending the opening events may allocate; only
    // the frames after they have settled must not.
    before = testing_support::AllocationCount();
    RunFrames(120);
    EXPECT_EQ(testing_support::AllocationCount() - before, 0) << "with an ad open";
}

}  // namespace
