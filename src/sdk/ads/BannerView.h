#pragma once

#include <memory>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "sdk/ads/AdTypes.h"

namespace sdk::ads {

/// A banner slot. Made empty (nothing drawn); LoadAd fills it once the load completes,
/// drawing a test strip of its size at its position over the game, above the game's
/// canvases and below full-screen ads. A tap on the strip raises OnAdClicked. Destroy (or the
/// destructor) removes the strip; a destroyed banner raises nothing more.
class BannerView {
public:
    /// The strip's canvas order: above the game's canvases, below full-screen ads.
    static constexpr int kSortingOrder = 20000;

    BannerView(std::string unitId, AdSize size, AdPosition position);
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    /// Starts loading; the result is raised as OnBannerAdLoaded (then OnAdImpressionRecorded
    /// and OnAdPaid) or OnBannerAdLoadFailed. A second LoadAd replaces the creative.
    void LoadAd(const AdRequest& request);
    void Destroy();

    const std::string& UnitId() const { return unitId_; }
    AdSize Size() const { return size_; }
    AdPosition Position() const { return position_; }
    bool IsLoaded() const { return loaded_; }
    bool IsDestroyed() const { return destroyed_; }
    /// The drawn strip's root, or nullptr while empty or destroyed.
    engine::SceneObject* Strip() const;

    AdEvent<> OnBannerAdLoaded;
    AdEvent<AdError> OnBannerAdLoadFailed;
    AdEvent<AdValue> OnAdPaid;
    AdEvent<> OnAdImpressionRecorded;
    AdEvent<> OnAdClicked;
    AdEvent<> OnAdFullScreenContentOpened;
    AdEvent<> OnAdFullScreenContentClosed;

private:
    /// Draws the loaded creative, replacing the one on screen.
    void ShowStrip();
    void RemoveStrip();

    std::string unitId_;
    AdSize size_;
    AdPosition position_;
    bool loaded_ = false;
    bool destroyed_ = false;
    unsigned loadTicket_ = 0;  // a completion for an older LoadAd is dropped
    engine::Ref<engine::SceneObject> strip_;
    // Lets completions queued for this banner notice that it is gone.
    std::shared_ptr<BannerView*> self_;
};

}  // namespace sdk::ads
