#pragma once

#include <functional>
#include <string_view>

#include "sdk/ads/AdTypes.h"

namespace sdk::ads {

/// The one load path every ad kind shares.
class AdLoader {
public:
    AdLoader() = delete;

    /// Runs one load for `unitId` and calls `onDone` with nullptr on success or with the error
    /// (valid during the call only), always from AdsService. A request that cannot be made
    /// (SDK not initialised, malformed identifier) fails at the next pass; any other completes
    /// after MobileAds::LoadLatency() of real time, succeeding when the device is reachable
    /// at that moment.
    static void Start(std::string_view unitId, std::function<void(const AdError*)> onDone);
};

}  // namespace sdk::ads
