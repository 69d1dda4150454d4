#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Task.h"
#include "framework/Manager/VMonoSingleton.h"

class VInternetManager;

namespace sdk::ads {
class BannerView;
class FullScreenAd;
class InterstitialAd;
class RewardedAd;
struct AdError;
struct InitializationStatus;
}  // namespace sdk::ads

namespace VT::MANAGER {

/// The one place where the game talks to the ads network. It keeps one interstitial ("front"
/// ad) and one rewarded ad loaded, shows the banner on request, and replaces the banner and
/// reloads both full-screen ads each time the internet monitor reports a connection.
///
/// A show request always ends by calling its `onClosed` exactly once on time, whether or not
/// an ad could be shown, so the game's flow never waits on the network. Nothing here reports
/// or logs: a failed load leaves its slot empty until the next trigger.
class VAdmobManager : public VMonoSingleton<VAdmobManager> {
public:
    VAdmobManager();
    ~VAdmobManager() override;

    /// Makes, wires and loads a new banner at the bottom of the screen, replacing the one on
    /// screen; does nothing while `showAd` is off.
    void ShowBannerAd();
    /// Destroys the banner on screen, if any.
    void HideBannerAd();

    /// Starts the interstitial sequence and returns at once: after `startDelay` seconds of real
    /// time (the time scale does not matter) shows the loaded interstitial if it can be shown,
    /// waits one more real second and calls `onClosed` (may be empty). With `showAd` off it
    /// calls back right after `startDelay`. The fixed second does not follow the ad's own
    /// closing. `onClosed` runs exactly once per request, unless this manager's object goes
    /// first.
    void ShowFrontAd(float startDelay, std::function<void()> onClosed = {});
    /// As ShowFrontAd, with the rewarded ad; `onRewarded` runs when (and only if) the player
    /// earns the reward, apart from the sequence, and never while `showAd` is off.
    void ShowRewardAd(float startDelay, std::function<void()> onRewarded = {},
                      std::function<void()> onClosed = {});

    // Scene settings.
    void SetTestMode(bool on) { isTestMode = on; }
    void SetShowAd(bool on) { showAd = on; }
    bool ShowAd() const { return showAd; }
    void SetUseAdTimer(bool on, float seconds) {
        useAdTimer = on;
        adTimerSecond = seconds;
    }
    void SetBannerAdId(std::string id) { bannerAdId = std::move(id); }
    void SetFrontAd(bool use, std::string id) {
        useFrontAd = use;
        frontAdId = std::move(id);
    }
    void SetRewardAd(bool use, std::string id) {
        useRewardAd = use;
        rewardAdId = std::move(id);
    }

    // What is on hand, for the game's tests and tools.
    const sdk::ads::BannerView* Banner() const { return _bannerAd.get(); }
    std::shared_ptr<const sdk::ads::InterstitialAd> FrontAd() const { return _frontAd; }
    std::shared_ptr<const sdk::ads::RewardedAd> RewardAd() const { return _rewardAd; }

private:
    /// The minimum interval between full-screen ads, run in scaled time on the framework's
    /// shared task runner (it is not a component). Nothing starts or reads it yet.
    class AdTimer {
    public:
        bool IsCanShowAd = false;
        /// Starts a wait of `second` seconds of scaled time unless one is under way (a running
        /// timer is neither restarted nor extended). Throws when the task runner has no host.
        void StartTimer(float second);

    private:
        static engine::Task Timer(float second, std::function<void()> callback);
        bool _isTimerRunning = false;
        // Lets a callback outliving its timer notice that it is gone.
        std::shared_ptr<AdTimer*> alive_ = std::make_shared<AdTimer*>(this);
    };

    void OnStart() override;
    void OnDestroy() override;
    void OnInitialized(const sdk::ads::InitializationStatus& status);
    void OnNetworkConnect();

    std::string GetBannerId() const;
    std::string GetFrontId() const;
    std::string GetRewardId() const;
    void CreatebannerAd();
    void HadleBannerAdEvents();

    void LoadFrontAd();
    void LoadRewardAd();
    template <class Ad>
    void LoadInto(std::shared_ptr<Ad> VAdmobManager::*slot, const std::string& unitId,
                  void (VAdmobManager::*handleEvents)(Ad&));
    /// Every event of a loaded ad does nothing but closing and failing to open, which load
    /// a fresh ad of the kind.
    void ReloadAfterUse(sdk::ads::FullScreenAd& ad, void (VAdmobManager::*load)());
    void HandleFrontAdEvents(sdk::ads::InterstitialAd& ad);
    void HandleRewardAdEvents(sdk::ads::RewardedAd& ad);
    engine::Task ShowFrontAdRoutine(float startDelay, std::function<void()> onClosed);
    engine::Task ShowRewardAdRoutine(float startDelay, std::function<void()> onRewarded,
                                     std::function<void()> onClosed);

    static constexpr const char* TEST_BANNER_AD_ID = "ca-app-pub-3940256099942544/6300978111";
    static constexpr const char* TEST_FRONT_AD_ID = "ca-app-pub-3940256099942544/1033173712";
    static constexpr const char* TEST_REWARD_AD_ID = "ca-app-pub-3940256099942544/5224354917";

    // Settings.
    bool isTestMode = false;
    bool showAd = true;
    bool useAdTimer = false;
    float adTimerSecond = 150.0f;
    // Banner.
    std::string bannerAdId;
    // Front.
    bool useFrontAd = true;
    std::string frontAdId;
    // Reward.
    bool useRewardAd = true;
    std::string rewardAdId;

    std::unique_ptr<sdk::ads::BannerView> _bannerAd;
    std::shared_ptr<sdk::ads::InterstitialAd> _frontAd;
    std::shared_ptr<sdk::ads::RewardedAd> _rewardAd;
    std::unique_ptr<AdTimer> _adTimer;
    engine::Ref<VInternetManager> monitor_;

    friend class VAdmobManagerProbe;  // the tests' window on the ad timer
};

}  // namespace VT::MANAGER
