#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "sdk/ads/AdTypes.h"

namespace sdk::ads {

/// Our in-process stand-in of the mobile ads network's SDK. No traffic leaves the machine:
/// a load succeeds after LoadLatency() seconds of real time when the unit identifier has the
/// network's form and the device is reachable at that moment (sdk::network::Reachability),
/// and fails with an AdError otherwise. Banners draw as a test strip at the bottom of the
/// screen, full-screen ads as a test creative over the game with a close button.
///
/// Every completion and event reaches the game on the main thread at the start of a frame's
/// update pass, never from inside the call that caused it. Simulated times run in real time,
/// so ads load and close while the game's time scale is 0. Needs a running engine; what is
/// pending when the scene is unloaded goes with it.
class MobileAds {
public:
    /// Initialises the SDK; `onDone` follows at the start of the next frame. Loads asked for
    /// before initialisation fail with kErrorNotInitialized (a load asked for once Initialize
    /// was called goes ahead: it cannot complete before the initialisation does).
    static void Initialize(std::function<void(const InitializationStatus&)> onDone);
    /// True from the initialisation's completion on, just before `onDone` is called.
    static bool IsInitialized();

    /// "ca-app-pub-", 16 digits, "/", 10 digits.
    static bool IsValidUnitId(std::string_view unitId);

    /// Seconds of real time a load takes (0.4 unless set).
    static double LoadLatency();
    static void SetLoadLatency(double seconds);

    /// When set, a shown full-screen ad closes by itself after that many seconds of real time,
    /// a countdown showing on it (headless and autoplay runs, where nobody taps). Unset: it
    /// waits for its close button.
    static std::optional<double> AutoCloseSeconds();
    static void SetAutoCloseSeconds(std::optional<double> seconds);

    /// Seconds of real time a rewarded ad must stay open before the reward is earned (2).
    static constexpr double kRewardSeconds = 2.0;

    /// When set, every Show of a full-screen ad fails with this error (raised as
    /// OnAdFullScreenContentFailed) instead of opening: lets a run or a test take that path.
    static std::optional<AdError> ShowFailure();
    static void SetShowFailure(std::optional<AdError> error);

    /// Back to a fresh launch: not initialised, default latency, no auto-close, no forced show
    /// failure.
    static void Reset();

private:
    friend class AdLoader;
    /// Initialize has been called since the last Reset (its completion may still be ahead).
    static bool InitializeRequested();
};

}  // namespace sdk::ads
