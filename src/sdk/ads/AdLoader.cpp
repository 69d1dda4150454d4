/*
 * Checks a load request and leaves its outcome with AdsService as a delayed call, so Start returns
 * before onDone runs.
 */
#include "sdk/ads/AdLoader.h"

#include <utility>

#include "sdk/ads/AdsService.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"

namespace sdk::ads {

void AdLoader::Start(std::string_view unitId, std::function<void(const AdError*)> onDone) {
    // Moves onDone out of Start's parameter, so it can serve a single failure and each use is
    // followed by a return.
    const auto failNextPass = [&onDone](AdError error) {
        AdsService::After(0.0, [error = std::move(error), onDone = std::move(onDone)] {
            if (onDone) onDone(&error);
        });
    };
    // Tested before the id, so a malformed id given before initialisation reports
    // kErrorNotInitialized, not kErrorInvalidRequest.
    if (!MobileAds::InitializeRequested()) {
        failNextPass({kErrorNotInitialized, "SDK not initialized"});
        return;
    }
    if (!MobileAds::IsValidUnitId(unitId)) {
        failNextPass({kErrorInvalidRequest, "Invalid ad unit id"});
        return;
    }
    // Reachability is read when the latency is over, as a real request would find it.
    AdsService::After(MobileAds::LoadLatency(), [onDone = std::move(onDone)] {
        if (!onDone) return;
        if (network::Reachability::Current() == network::ReachabilityKind::NotReachable) {
            const AdError error{kErrorNetwork, "No network connection"};
            onDone(&error);
            return;
        }
        onDone(nullptr);
    });
}

}  // namespace sdk::ads
