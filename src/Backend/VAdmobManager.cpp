/*
 * Loads banner, interstitial and rewarded ads and puts them on screen. SDK initialization and
 * network connections trigger loads; LoadInto stores a finished full-screen ad in its slot and
 * wires its events, so closing it or failing to open it leads back to a load. Show requests run as
 * coroutines that use whatever the slot holds once their delay is over, then carry on by the
 * clock. Callbacks that need the manager hold it through engine::Ref and do nothing once it is
 * gone.
 */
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
    // Kept so that OnDestroy unsubscribes from this same object instead of asking Instance() for
    // one during teardown.
    monitor_ = &monitor;
    _adTimer = std::make_unique<AdTimer>();
}

void VAdmobManager::OnDestroy() {
    // The monitor subscribed to, which may already be gone when the whole scene goes.
    if (VInternetManager* monitor = monitor_.Get())
        monitor->onNetworkConnect.Unsubscribe(this, &VAdmobManager::OnNetworkConnect);
}

void VAdmobManager::OnInitialized(const sdk::ads::InitializationStatus&) {
    // The banner is not requested here: it comes from ShowBannerAd, called from outside or by
    // OnNetworkConnect.
    if (useFrontAd) LoadFrontAd();
    if (useRewardAd) LoadRewardAd();
}

void VAdmobManager::OnNetworkConnect() {
    // ShowBannerAd checks `showAd` itself. The two loads below depend on their own switches, so
    // with `showAd` off full-screen ads are still loaded and held, just not shown.
    ShowBannerAd();
    if (useFrontAd) LoadFrontAd();
    if (useRewardAd) LoadRewardAd();
}

std::string VAdmobManager::GetBannerId() const {
    // Read at each load, as are the two below: a change of mode or id applies to the next ad
    // requested, not to one already held.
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
    // Handlers go on before LoadAd, so no load result can arrive ahead of them.
    HadleBannerAdEvents();
    _bannerAd->LoadAd(sdk::ads::AdRequest{});
}

void VAdmobManager::HideBannerAd() {
    if (!_bannerAd) return;
    _bannerAd->Destroy();
    _bannerAd.reset();
}

void VAdmobManager::CreatebannerAd() {
    // Keeps at most one banner alive: the old one is destroyed before its pointer is replaced.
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

// Both kinds load, keep and reload alike; `slot` is the member that holds the kind.
template <class Ad>
void VAdmobManager::LoadInto(std::shared_ptr<Ad> VAdmobManager::*slot, const std::string& unitId,
                             void (VAdmobManager::*handleEvents)(Ad&)) {
    // The slot is emptied before the request goes out, so a show request made while the load is
    // pending finds no ad and skips it.
    if (std::shared_ptr<Ad>& held = this->*slot) {
        held->Destroy();
        held.reset();
    }
    Ad::Load(unitId, sdk::ads::AdRequest{},
             [self = engine::Ref<VAdmobManager>(this), slot, handleEvents](
                 std::shared_ptr<Ad> ad, const sdk::ads::AdError* error) {
                 VAdmobManager* manager = self.Get();
                 // On failure the slot is left as it is, and an ad delivered together with an
                 // error is not kept.
                 if (manager == nullptr || !ad || error != nullptr) return;
                 // A load asked for earlier than the one now held may complete later: the
                 // newest ad is kept, the other discarded.
                 std::shared_ptr<Ad>& held = manager->*slot;
                 // The load that completes last wins: if A is requested before B but completes
                 // after it, B is destroyed here and A stays.
                 if (held) held->Destroy();
                 // Stored before wiring: `ad` is empty after the move, so the handlers are
                 // attached through the slot.
                 held = std::move(ad);
                 (manager->*handleEvents)(*held);
             });
}

void VAdmobManager::ReloadAfterUse(sdk::ads::FullScreenAd& ad, void (VAdmobManager::*load)()) {
    // Shared by both kinds through the member pointer `load`. For an interstitial, closing calls
    // LoadFrontAd, whose LoadInto destroys the used ad and requests the next one.
    auto reload = [self = engine::Ref<VAdmobManager>(this), load] {
        if (VAdmobManager* manager = self.Get()) (manager->*load)();
    };
    ad.OnAdPaid += [](const sdk::ads::AdValue&) {};
    ad.OnAdImpressionRecorded += [] {};
    ad.OnAdClicked += [] {};
    ad.OnAdFullScreenContentOpened += [] {};
    ad.OnAdFullScreenContentClosed += reload;
    // An ad that could not open counts as used too; without this it would stay in the slot until
    // the next connection.
    ad.OnAdFullScreenContentFailed += [reload](const sdk::ads::AdError&) { reload(); };
}

void VAdmobManager::LoadFrontAd() {
    LoadInto(&VAdmobManager::_frontAd, GetFrontId(), &VAdmobManager::HandleFrontAdEvents);
}

void VAdmobManager::LoadRewardAd() {
    LoadInto(&VAdmobManager::_rewardAd, GetRewardId(), &VAdmobManager::HandleRewardAdEvents);
}

void VAdmobManager::HandleFrontAdEvents(sdk::ads::InterstitialAd& ad) {
    ReloadAfterUse(ad, &VAdmobManager::LoadFrontAd);
}

void VAdmobManager::HandleRewardAdEvents(sdk::ads::RewardedAd& ad) {
    ReloadAfterUse(ad, &VAdmobManager::LoadRewardAd);
}

void VAdmobManager::ShowFrontAd(float startDelay, std::function<void()> onClosed) {
    StartTask(ShowFrontAdRoutine(startDelay, std::move(onClosed)));
}

void VAdmobManager::ShowRewardAd(float startDelay, std::function<void()> onRewarded,
                                 std::function<void()> onClosed) {
    StartTask(ShowRewardAdRoutine(startDelay, std::move(onRewarded), std::move(onClosed)));
}

// Parameters are taken by value because the coroutine outlives the call that started it.
engine::Task VAdmobManager::ShowFrontAdRoutine(float startDelay, std::function<void()> onClosed) {
    co_await engine::WaitForRealSeconds(startDelay);
    // Checked after the delay, so switching ads off during the wait still takes effect.
    if (!showAd) {
        if (onClosed) onClosed();
        co_return;
    }
    // A missing or unready ad changes nothing in the timing: with a `startDelay` of 0.5,
    // `onClosed` runs about 1.5 seconds after the request either way.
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
        // The callback keeps its own copy of `onRewarded`, since the reward may be earned after
        // this coroutine has ended. For an ad watched longer than a second, `onClosed` can
        // therefore run before `onRewarded`.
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
    // Both flags are set before the task starts, so they cannot overwrite what its callback sets.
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
        // The caller still gets the error, and IsCanShowAd stays false until a later timer
        // completes.
        throw;
    }
}

// Static, so the wait uses no member of the timer and can outlast it; the callback checks whether
// the timer still exists.
engine::Task VAdmobManager::AdTimer::Timer(float second, std::function<void()> callback) {
    co_await engine::WaitForSeconds(second);
    if (callback) callback();
}

}  // namespace VT::MANAGER
