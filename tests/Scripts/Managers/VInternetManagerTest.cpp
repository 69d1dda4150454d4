#include "Scripts/Managers/VInternetManager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Scripts/GameManager.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "framework/UI/VPopupBase.h"
#include "scene/MainScene.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::Time;
using sdk::network::Reachability;
using sdk::network::ReachabilityKind;

namespace {

constexpr ReachabilityKind kNone = ReachabilityKind::NotReachable;
constexpr ReachabilityKind kCarrier = ReachabilityKind::CarrierData;
constexpr ReachabilityKind kWifi = ReachabilityKind::LocalArea;

/// Each raise, as "connect" or "disconnect", with what IsConnected said inside the handler.
struct Recorder {
    // Must be set before the first raise, since each handler asks it for its state.
    VInternetManager* monitor = nullptr;
    std::vector<std::string> events;
    // Runs parallel to events: entry i is the state seen during raise i.
    std::vector<bool> connectedInside;

    void OnConnect() { Record("connect"); }
    void OnDisConnect() { Record("disconnect"); }
    void Record(const char* what) {
        events.push_back(what);
        connectedInside.push_back(monitor->IsConnected());
    }
};

class InternetMonitor : public testing_support::EngineFixture {
protected:
    // Both settings outlive the scene, so without this a frozen clock or a forced outage would
    // carry over into the next test.
    ~InternetMonitor() override {
        Reachability::ClearForced();
        Time::SetTimeScale(1.0f);
    }

    /// Loads a scene holding the monitor while the device reports `initial`, and runs its
    /// first frame (the on-start hook).
    void Start(ReachabilityKind initial, bool subscribe = true) {
        Time::SetTimeScale(1.0f);
        Reachability::Force(initial);
        // The builder has to run within this call, because the monitor it stores is used straight
        // after.
        GetEngine().LoadScene([this](Scene& scene) {
            monitor = &scene.CreateObject("Internet").AddComponent<VInternetManager>();
        });
        recorder.monitor = monitor;
        // Subscribed before the first frame, so that an event raised at start-up would be recorded
        // too.
        if (subscribe) {
            monitor->onNetworkConnect.Subscribe(&recorder, &Recorder::OnConnect);
            monitor->onNetworkDisConnect.Subscribe(&recorder, &Recorder::OnDisConnect);
        }
        RunFrames(1);
    }

    VInternetManager* monitor = nullptr;
    Recorder recorder;
};

const char* Name(ReachabilityKind kind) {
    switch (kind) {
        case ReachabilityKind::NotReachable:
            return "none";
        case ReachabilityKind::CarrierData:
            return "carrier";
        case ReachabilityKind::LocalArea:
            return "wifi";
    }
    return "?";
}

struct ChangeCase {
    ReachabilityKind from;
    ReachabilityKind to;
    // Empty when the two kinds are equal, as an unchanged value raises nothing.
    std::vector<std::string> expected;  // events raised by the check that sees the change
    bool connectedAfter;
};
// GoogleTest finds this by argument-dependent lookup and shows a failing case as, for example,
// "none to wifi" instead of its raw bytes. It has to stay in the namespace of ChangeCase.
void PrintTo(const ChangeCase& tested, std::ostream* out) {
    *out << Name(tested.from) << " to " << Name(tested.to);
}

// The fixture is already a GoogleTest test class, so only the parameter interface is added to it.
class InternetChange : public InternetMonitor, public testing::WithParamInterface<ChangeCase> {};

TEST_P(InternetChange, RaisesOneEventAtTheNextCheckAndNoneAtStartUp) {
    const ChangeCase& tested = GetParam();
    Start(tested.from);
    EXPECT_EQ(monitor->IsConnected(), tested.from != kNone);
    Reachability::Force(tested.to);
    // 4 s stops short of the first check and the next 1.5 s carries past it, which pins the raise
    // to between 4 and 5.5 s.
    RunSeconds(4.0);
    EXPECT_TRUE(recorder.events.empty()) << "nothing at start-up nor before the first check";
    RunSeconds(1.5);
    EXPECT_EQ(recorder.events, tested.expected);
    EXPECT_EQ(monitor->IsConnected(), tested.connectedAfter);
    // Long enough for several more checks, each comparing against the value stored by the first.
    RunSeconds(30.0);
    EXPECT_EQ(recorder.events, tested.expected) << "the same value raises nothing again";
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, InternetChange,
    testing::Values(ChangeCase{kNone, kWifi, {"connect"}, true},
                    ChangeCase{kNone, kCarrier, {"connect"}, true},
                    ChangeCase{kWifi, kNone, {"disconnect"}, false},
                    ChangeCase{kCarrier, kNone, {"disconnect"}, false},
                    // Between the two connected kinds: connected throughout, raised again.
                    ChangeCase{kCarrier, kWifi, {"connect"}, true},
                    ChangeCase{kWifi, kCarrier, {"connect"}, true},
                    ChangeCase{kNone, kNone, {}, false}, ChangeCase{kWifi, kWifi, {}, true}));

TEST_F(InternetMonitor, HandlersStillSeeTheStateBeforeTheChange) {
    Start(kNone);
    Reachability::Force(kWifi);
    RunSeconds(5.5);
    Reachability::Force(kNone);
    RunSeconds(5.0);
    ASSERT_EQ(recorder.events, (std::vector<std::string>{"connect", "disconnect"}));
    // The stored state changes only after the handlers return. A handler that needs the new state
    // must take it from which event was raised, not from IsConnected.
    EXPECT_EQ(recorder.connectedInside, (std::vector<bool>{false, true}))
        << "false inside the connect after an outage, true inside the disconnect";
}

TEST_F(InternetMonitor, AnOutageBetweenTwoChecksIsNotNoticed) {
    Start(kWifi);
    // The outage lasts from 1 s to 3 s, wholly before the check at about 5 s, which finds the same
    // value as at the start.
    RunSeconds(1.0);
    Reachability::Force(kNone);
    RunSeconds(2.0);
    Reachability::Force(kWifi);
    RunSeconds(20.0);
    EXPECT_TRUE(recorder.events.empty());
}

// Paused or over, the game stands still but the checks go on in real time, so what waits for
// the connection (runs kept offline) goes out under the game-over screen.
TEST_F(InternetMonitor, ChecksGoOnInRealTimeWhileTheGameIsFrozen) {
    Start(kNone);
    Time::SetTimeScale(0.0f);
    Reachability::Force(kWifi);
    RunSeconds(3.0);
    EXPECT_TRUE(recorder.events.empty()) << "not before the first check, 5 s in";
    RunSeconds(2.5);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connect"}));
    EXPECT_TRUE(monitor->IsConnected());
    Reachability::Force(kNone);
    RunSeconds(5.0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(InternetMonitor, WithoutSubscribersAChangeStillUpdatesIsConnected) {
    Start(kNone, /*subscribe=*/false);
    Reachability::Force(kCarrier);
    // Raising an event that has no handlers must not keep the new state from being stored.
    RunSeconds(5.5);
    EXPECT_TRUE(monitor->IsConnected());
}

TEST_F(InternetMonitor, RaisesNothingOnceDestroyed) {
    Start(kNone);
    GetScene().Destroy(monitor->GetSceneObject());
    RunFrames(1);
    // The change comes after the monitor is gone, and 20 s would span several checks if its
    // polling had outlived it.
    Reachability::Force(kWifi);
    RunSeconds(20.0);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(InternetMonitor, IsTheSceneSingleton) {
    Start(kWifi);
    EXPECT_EQ(&VInternetManager::Instance(), monitor);
}

// In the authored main scene: a game over reached offline, and the connection back while its
// screen is up (the game frozen). The monitor, which the online leaderboard reads every frame
// to send the runs it kept, sees it there within a check, not at the next game.
TEST_F(InternetMonitor, AConnectionBackUnderTheGameOverScreenIsSeenThere) {
    Reachability::Force(kNone);
    UserPrefs::GuideShowed(true);
    GetEngine().LoadScene(scene::MainScene::Build);
    RunSeconds(1.6);
    VInternetManager& internet = VInternetManager::Instance();
    ASSERT_FALSE(internet.IsConnected());
    GameManager::Instance().GameOver();
    RunSeconds(4.0);
    VT::UI::VPopupBase& popup = *UIManager::Instance().gameOverMenu.Get();
    ASSERT_TRUE(popup.rectPopup->GetSceneObject().ActiveSelf()) << "the game-over screen is up";
    ASSERT_EQ(Time::TimeScale(), 0.0f);

    Reachability::Force(kWifi);
    RunSeconds(5.5);
    EXPECT_TRUE(internet.IsConnected());
    EXPECT_TRUE(GameManager::Instance().IsGameOver());
    EXPECT_TRUE(popup.rectPopup->GetSceneObject().ActiveSelf()) << "still on the same screen";
}

}  // namespace
