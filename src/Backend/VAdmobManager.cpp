#include "Backend/VAdmobManager.h"

#include <utility>

#include "Scripts/Managers/VInternetManager.h"
#include "engine/core/Ref.h"
#include "engine/core/WaitForRealSeconds.h"
#include "engine/core/WaitForSeconds.h"
#include "framework/System/VCoroutine.h"
#include "sdk/ads/BannerView.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"

namespace VT::MANAGER {

namespace {
// Fixed: it does not follow the ad's own closing, so the caller's flow never waits on an ad.
constexpr double kAfterShowSeconds = 1.0;
}  // namespace

VAdmobManager::VAdmobManager() = default;
VAdmobManager::~VAdmobManager() = default;

void VAdmobManager::OnStart() {
    sdk::ads::MobileAds::Initialize(
        [self = engine::Ref<VAdmobManager>(this)](const sdk::ads::InitializationStatus& status) {
            if (VAdmobManager* manager = self.Get()) manager->OnInitialized(status);
        });
    VInternetManager& monitor = VInternetManager::Instance();
    monitor.onNetworkConnect.Subscribe(this, &VAdmobManager::OnNetworkConnect);
    monitor_ = &monitor;
    _adTimer = std::make_unique<AdTimer>();
}

void VAdmobManager::OnDestroy() {
    // The monitor subscribed to, which may already be gone when the whole scene goes.
    if (VInternetManager* monitor = monitor_.Get())
        monitor->onNetworkConnect.Unsubscribe(this, &VAdmobManager::OnNetworkConnect);
}

void VAdmobManager::OnInitialized(const sdk::ads::InitializationStatus&) {
    if (useFrontAd) LoadFrontAd();
    if (useRewardAd) LoadRewardAd();
}

void VAdmobManager::OnNetworkConnect() {
    ShowBannerAd();
    if (useFrontAd) LoadFrontAd();
    if (useRewardAd) LoadRewardAd();
}

std::string VAdmobManager::GetBannerId() const {
    return isTestMode ? TEST_BANNER_AD_ID : bannerAdId;
}
std::string VAdmobManager::GetFrontId() const {
    return isTestMode ? TEST_FRONT_AD_ID : frontAdId;
}
std::string VAdmobManager::GetRewardId() const {
    return isTestMode ? TEST_REWARD_AD_ID : rewardAdId;
}

// Banner.

void VAdmobManager::ShowBannerAd() {
    if (!showAd) return;
    CreatebannerAd();
    HadleBannerAdEvents();
    _bannerAd->LoadAd(sdk::ads::AdRequest{});
}

void VAdmobManager::HideBannerAd() {
    if (!_bannerAd) return;
    _bannerAd->Destroy();
    _bannerAd.reset();
}

void VAdmobManager::CreatebannerAd() {
    if (_bannerAd) HideBannerAd();
    _bannerAd = std::make_unique<sdk::ads::BannerView>(GetBannerId(), sdk::ads::AdSize::Banner(),
                                                       sdk::ads::AdPosition::Bottom);
}

void VAdmobManager::HadleBannerAdEvents() {
    // A banner that fails stays empty until the next ShowBannerAd: no retry, nothing logged.
    _bannerAd->OnBannerAdLoaded += [] {};
    _bannerAd->OnBannerAdLoadFailed += [](const sdk::ads::AdError&) {};
    _bannerAd->OnAdPaid += [](const sdk::ads::AdValue&) {};
    _bannerAd->OnAdImpressionRecorded += [] {};
    _bannerAd->OnAdClicked += [] {};
    _bannerAd->OnAdFullScreenContentOpened += [] {};
    _bannerAd->OnAdFullScreenContentClosed += [] {};
}

// Interstitial and rewarded ads.

void VAdmobManager::LoadFrontAd() {
    if (_frontAd) {
        _frontAd->Destroy();
        _frontAd.reset();
    }
    sdk::ads::InterstitialAd::Load(
        GetFrontId(), sdk::ads::AdRequest{},
        [self = engine::Ref<VAdmobManager>(this)](std::shared_ptr<sdk::ads::InterstitialAd> ad,
                                                  const sdk::ads::AdError* error) {
            VAdmobManager* manager = self.Get();
            if (manager == nullptr || !ad || error != nullptr) return;
            // A load asked for earlier than the one now held may complete later: the newest
            // request's ad is the one kept, the other discarded.
            if (manager->_frontAd) manager->_frontAd->Destroy();
            manager->_frontAd = std::move(ad);
            manager->HandleFrontAdEvents(*manager->_frontAd);
        });
}

void VAdmobManager::LoadRewardAd() {
    if (_rewardAd) {
        _rewardAd->Destroy();
        _rewardAd.reset();
    }
    sdk::ads::RewardedAd::Load(
        GetRewardId(), sdk::ads::AdRequest{},
        [self = engine::Ref<VAdmobManager>(this)](std::shared_ptr<sdk::ads::RewardedAd> ad,
                                                  const sdk::ads::AdError* error) {
            VAdmobManager* manager = self.Get();
            if (manager == nullptr || !ad || error != nullptr) return;
            if (manager->_rewardAd) manager->_rewardAd->Destroy();
            manager->_rewardAd = std::move(ad);
            manager->HandleRewardAdEvents(*manager->_rewardAd);
        });
}

void VAdmobManager::HandleFrontAdEvents(sdk::ads::InterstitialAd& ad) {
    const engine::Ref<VAdmobManager> self(this);
    auto reload = [self] {
        if (VAdmobManager* manager = self.Get()) manager->LoadFrontAd();
    };
    ad.OnAdPaid += [](const sdk::ads::AdValue&) {};
    ad.OnAdImpressionRecorded += [] {};
    ad.OnAdClicked += [] {};
    ad.OnAdFullScreenContentOpened += [] {};
    ad.OnAdFullScreenContentClosed += reload;
    ad.OnAdFullScreenContentFailed += [reload](const sdk::ads::AdError&) { reload(); };
}

void VAdmobManager::HandleRewardAdEvents(sdk::ads::RewardedAd& ad) {
    const engine::Ref<VAdmobManager> self(this);
    auto reload = [self] {
        if (VAdmobManager* manager = self.Get()) manager->LoadRewardAd();
    };
    ad.OnAdPaid += [](const sdk::ads::AdValue&) {};
    ad.OnAdImpressionRecorded += [] {};
    ad.OnAdClicked += [] {};
    ad.OnAdFullScreenContentOpened += [] {};
    ad.OnAdFullScreenContentClosed += reload;
    ad.OnAdFullScreenContentFailed += [reload](const sdk::ads::AdError&) { reload(); };
}

void VAdmobManager::ShowFrontAd(float startDelay, std::function<void()> onClosed) {
    StartTask(ShowFrontAdRoutine(startDelay, std::move(onClosed)));
}

void VAdmobManager::ShowRewardAd(float startDelay, std::function<void()> onRewarded,
                                 std::function<void()> onClosed) {
    StartTask(ShowRewardAdRoutine(startDelay, std::move(onRewarded), std::move(onClosed)));
}

engine::Task VAdmobManager::ShowFrontAdRoutine(float startDelay, std::function<void()> onClosed) {
    co_await engine::WaitForRealSeconds(startDelay);
    if (!showAd) {
        if (onClosed) onClosed();
        co_return;
    }
    if (_frontAd && _frontAd->CanShowAd()) _frontAd->Show();
    co_await engine::WaitForRealSeconds(kAfterShowSeconds);
    if (onClosed) onClosed();
}

engine::Task VAdmobManager::ShowRewardAdRoutine(float startDelay, std::function<void()> onRewarded,
                                                std::function<void()> onClosed) {
    co_await engine::WaitForRealSeconds(startDelay);
    if (!showAd) {
        if (onClosed) onClosed();
        co_return;
    }
    if (_rewardAd && _rewardAd->CanShowAd()) {
        _rewardAd->Show([onRewarded](const sdk::ads::Reward&) {
            if (onRewarded) onRewarded();
        });
    }
    co_await engine::WaitForRealSeconds(kAfterShowSeconds);
    if (onClosed) onClosed();
}

// Ad timer.

void VAdmobManager::AdTimer::StartTimer(float second) {
    if (_isTimerRunning) return;
    IsCanShowAd = false;
    _isTimerRunning = true;
    std::weak_ptr<AdTimer*> alive = alive_;
    try {
        VT::LIBRARY::VCoroutine::StartCoroutine(Timer(second, [alive] {
            if (auto timer = alive.lock()) {
                (*timer)->IsCanShowAd = true;
                (*timer)->_isTimerRunning = false;
            }
        }));
    } catch (...) {
        // No task started: a timer left "running" could never be started again.
        _isTimerRunning = false;
        throw;
    }
}

engine::Task VAdmobManager::AdTimer::Timer(float second, std::function<void()> callback) {
    co_await engine::WaitForSeconds(second);
    if (callback) callback();
}

}  // namespace VT::MANAGER
