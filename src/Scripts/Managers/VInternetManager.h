#pragma once

#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/core/WaitForRealSeconds.h"
#include "framework/Manager/VMonoSingleton.h"
#include "sdk/network/ReachabilityKind.h"

/// Watches whether the device can reach the internet: reads the reachability report at
/// start-up, again every 5 seconds of real time (so also while the game is paused or over:
/// runs kept offline go out as soon as the connection returns, whatever the screen), and raises
/// onNetworkConnect or onNetworkDisConnect when the reported value has changed since the last
/// check. Nothing is raised for the first reading, nor once the component is destroyed; a change
/// between the two connected kinds raises onNetworkConnect again. It does no network traffic of its
/// own.
class VInternetManager : public VMonoSingleton<VInternetManager> {
public:
    engine::Event onNetworkConnect;
    engine::Event onNetworkDisConnect;

    /// Whether the last check found either connected kind (not a fresh reading). Inside the
    /// handlers of a change it is still the value from before the change.
    bool IsConnected() const {
        return currentInternetState != sdk::network::ReachabilityKind::NotReachable;
    }

private:
    void OnStart() override;
    void OnDestroy() override;
    engine::Task CheckInternetConnectionRoutine();

    sdk::network::ReachabilityKind currentInternetState =
        sdk::network::ReachabilityKind::NotReachable;
    static constexpr float checkInterval = 5.0f;
    engine::WaitForRealSeconds waitInterval{checkInterval};
};
