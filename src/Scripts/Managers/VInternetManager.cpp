/*
 * Polls reachability on a timer and raises an event when two consecutive readings differ, so a
 * drop that recovers between polls goes unnoticed.
 */
#include "Scripts/Managers/VInternetManager.h"

#include "sdk/network/Reachability.h"

using sdk::network::Reachability;
using sdk::network::ReachabilityKind;

void VInternetManager::OnStart() {
    // Taken before polling starts; otherwise a device already online would differ from the
    // NotReachable default and raise a connect.
    currentInternetState = Reachability::Current();
    waitInterval = engine::WaitForRealSeconds(checkInterval);
    StartTask(CheckInternetConnectionRoutine());
}

void VInternetManager::OnDestroy() {
    // The polling loop has no exit of its own, so it is stopped here.
    StopAllTasks();
}

engine::Task VInternetManager::CheckInternetConnectionRoutine() {
    for (;;) {
        co_await waitInterval;
        ReachabilityKind reading = Reachability::Current();
        if (reading == currentInternetState) continue;
        if (reading == ReachabilityKind::NotReachable) {
            onNetworkDisConnect.Raise();
        } else {
            onNetworkConnect.Raise();
        }
        // Stored after the handlers: they still see the state before the change.
        currentInternetState = reading;
    }
}
