#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "sdk/ads/AdTypes.h"

namespace sdk::ads {

/// What interstitial and rewarded ads share: a loaded creative shown once as a full-screen
/// overlay over the whole game (its own canvas, above the banner and every game canvas). The
/// overlay takes every tap; its close button (and, when MobileAds::AutoCloseSeconds is set,
/// the end of its countdown) closes it. The keys work the close button too: the key focus
/// sits on it, and Return or Space presses it. A tap elsewhere on it raises OnAdClicked.
///
/// Showing raises OnAdFullScreenContentOpened, OnAdImpressionRecorded and OnAdPaid at the
/// start of the next frame; closing raises OnAdFullScreenContentClosed. Showing an ad that
/// cannot be shown (already shown, destroyed, or while another full-screen ad is open)
/// raises OnAdFullScreenContentFailed instead. Destroy removes an open overlay without
/// raising anything and silences the ad.
class FullScreenAd {
public:
    /// The overlay's canvas order.
    static constexpr int kSortingOrder = 25000;

    virtual ~FullScreenAd();
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    /// Loaded, not yet shown, not destroyed, and no other full-screen ad is open.
    bool CanShowAd() const;
    void Destroy();

    const std::string& UnitId() const { return unitId_; }
    bool IsShown() const { return shown_; }
    bool IsDestroyed() const { return destroyed_; }
    /// The open overlay's root, or nullptr.
    engine::SceneObject* Overlay() const;
    /// The root of whichever full-screen ad is open, or nullptr.
    static engine::SceneObject* OpenOverlay();

    AdEvent<AdValue> OnAdPaid;
    AdEvent<> OnAdImpressionRecorded;
    AdEvent<> OnAdClicked;
    AdEvent<> OnAdFullScreenContentOpened;
    AdEvent<> OnAdFullScreenContentClosed;
    AdEvent<AdError> OnAdFullScreenContentFailed;

protected:
    FullScreenAd(std::string unitId, const char* kind);
    /// Opens the overlay, or raises the failure. `onRewardEarned` (may be empty) is called
    /// once the overlay has stayed open MobileAds::kRewardSeconds.
    void ShowOverlay(std::function<void()> onRewardEarned);

private:
    std::string unitId_;
    const char* kind_;  // "Interstitial" or "Rewarded", printed on the creative
    bool shown_ = false;
    bool destroyed_ = false;
    engine::Ref<engine::SceneObject> overlay_;
    std::shared_ptr<FullScreenAd*> self_;
};

/// An interstitial ad.
class InterstitialAd final : public FullScreenAd {
public:
    /// Loads an interstitial for `unitId`; `onDone` receives the ad, or an empty pointer and
    /// the error, at the start of a frame after MobileAds::LoadLatency() seconds of real time
    /// (an identifier of the wrong form fails at the next frame).
    static void Load(const std::string& unitId, const AdRequest& request,
                     std::function<void(std::shared_ptr<InterstitialAd>, const AdError*)> onDone);

    void Show();

private:
    explicit InterstitialAd(std::string unitId);
    friend struct AdFactory;
};

/// A rewarded ad.
class RewardedAd final : public FullScreenAd {
public:
    /// As InterstitialAd::Load, for a rewarded ad.
    static void Load(const std::string& unitId, const AdRequest& request,
                     std::function<void(std::shared_ptr<RewardedAd>, const AdError*)> onDone);

    /// Shows the ad; `onUserEarnedReward` receives the reward once it has stayed open
    /// MobileAds::kRewardSeconds of real time (not when closed sooner).
    void Show(std::function<void(Reward)> onUserEarnedReward);

private:
    explicit RewardedAd(std::string unitId);
    friend struct AdFactory;
};

}  // namespace sdk::ads
