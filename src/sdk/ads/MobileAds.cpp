/*
 * Keeps the ads settings of the whole process in one static struct, which the setters write and
 * the getters hand back by value. Initialize marks the request at once and leaves completion to a
 * callback queued through AdsService::After, so a request can be on record before initialisation
 * is done. Reset swaps in fresh settings and moves the launch number on, which turns callbacks
 * queued earlier into no-ops.
 */
#include "sdk/ads/MobileAds.h"

#include <cctype>
#include <utility>

#include "sdk/ads/AdsService.h"

namespace sdk::ads {

namespace {

constexpr double kDefaultLoadLatency = 0.4;

struct Settings {
    bool initializeRequested = false;
    bool initialized = false;
    double loadLatency = kDefaultLoadLatency;
    std::optional<double> autoCloseSeconds;
    std::optional<AdError> showFailure;
    // Moves on at each Reset, so an initialisation still pending from before does not land
    // in the fresh launch.
    unsigned launch = 0;
};

Settings settings;

bool AllDigits(std::string_view text) {
    for (char c : text) {
        // The cast matters: std::isdigit is undefined for negative values, which a plain char
        // outside ASCII can hold.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

}  // namespace

void MobileAds::Initialize(std::function<void(const InitializationStatus&)> onDone) {
    settings.initializeRequested = true;
    AdsService::After(0.0, [launch = settings.launch, onDone = std::move(onDone)] {
        // With Initialize called at launch 0 and Reset before the callback runs, 0 meets 1 here:
        // nothing is set and onDone is not called.
        if (launch != settings.launch) return;
        settings.initialized = true;
        if (onDone) onDone(InitializationStatus{});
    });
}

bool MobileAds::IsInitialized() {
    return settings.initialized;
}

bool MobileAds::InitializeRequested() {
    return settings.initializeRequested;
}

bool MobileAds::IsValidUnitId(std::string_view unitId) {
    constexpr std::string_view kPrefix = "ca-app-pub-";
    constexpr std::size_t kPublisherDigits = 16;
    constexpr std::size_t kUnitDigits = 10;
    // 11 + 16 + 1 + 10 = 38 characters. Fixing the length first keeps the later substr and index
    // calls in range.
    if (unitId.size() != kPrefix.size() + kPublisherDigits + 1 + kUnitDigits) return false;
    if (!unitId.starts_with(kPrefix)) return false;
    unitId.remove_prefix(kPrefix.size());
    return AllDigits(unitId.substr(0, kPublisherDigits)) && unitId[kPublisherDigits] == '/' &&
           AllDigits(unitId.substr(kPublisherDigits + 1));
}

double MobileAds::LoadLatency() {
    return settings.loadLatency;
}

void MobileAds::SetLoadLatency(double seconds) {
    // Negative values and NaN both fail the comparison and become 0.
    settings.loadLatency = seconds > 0.0 ? seconds : 0.0;
}

std::optional<double> MobileAds::AutoCloseSeconds() {
    return settings.autoCloseSeconds;
}

void MobileAds::SetAutoCloseSeconds(std::optional<double> seconds) {
    settings.autoCloseSeconds = seconds;
}

std::optional<AdError> MobileAds::ShowFailure() {
    return settings.showFailure;
}

void MobileAds::SetShowFailure(std::optional<AdError> error) {
    settings.showFailure = std::move(error);
}

void MobileAds::Reset() {
    const unsigned next = settings.launch + 1;
    settings = Settings{};
    settings.launch = next;
}

}  // namespace sdk::ads
