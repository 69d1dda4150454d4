#include "sdk/ads/FullScreenAd.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/EventTriggerType.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyFocus.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "sdk/ads/AdLoader.h"
#include "sdk/ads/AdWidgets.h"
#include "sdk/ads/AdsService.h"
#include "sdk/ads/MobileAds.h"

namespace sdk::ads {

namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector2;

engine::Ref<SceneObject> openOverlay;

const Color kBackdrop{0.07f, 0.08f, 0.10f, 0.94f};
const Color kCreative{0.97f, 0.97f, 0.95f};
const Color kBadge{0.98f, 0.76f, 0.18f};
const Color kInk{0.20f, 0.20f, 0.22f};
const Color kCloseButton{0.95f, 0.95f, 0.95f};
constexpr float kCloseSize = 132.0f;
constexpr float kCloseMargin = 40.0f;

// Frame times are floats: 120 frames of 1/60 s may add up a hair short of 2 s.
constexpr double kSlackSeconds = 1e-6;

bool IsOpen(const engine::Ref<SceneObject>& overlay) {
    SceneObject* root = overlay.Get();
    return root != nullptr && !root->IsDestroyPending();
}

void Close(const engine::Ref<SceneObject>& overlay) {
    if (SceneObject* root = overlay.Get()) root->GetScene().Destroy(*root);
}

// Whole seconds left, as a countdown shows them.
int SecondsLeft(double total, double elapsed) {
    return static_cast<int>(std::ceil(total - elapsed - kSlackSeconds));
}

// One open overlay, ticked by AdsService from the frame it opened until it closes, when it
// raises the close. It holds the ad weakly: once the ad is destroyed or released the ticks end
// without a word.
struct Showing {
    std::weak_ptr<FullScreenAd*> token;
    engine::Ref<SceneObject> overlay;
    engine::Ref<engine::Text> rewardLabel;
    engine::Ref<engine::Text> closeLabel;
    std::function<void()> onRewardEarned;
    std::optional<double> autoCloseSeconds;
    double elapsed = 0.0;
    bool rewarded = false;
    int rewardShown = -1;
    int closeShown = -1;

    bool operator()(double dtSeconds) {
        if (Alive(token) == nullptr) return false;
        if (IsOpen(overlay)) {
            elapsed += dtSeconds;
            Advance();
        }
        if (Alive(token) == nullptr) return false;
        if (IsOpen(overlay)) return true;
        Alive(token)->OnAdFullScreenContentClosed.Raise();
        return false;
    }

    void Advance() {
        if (onRewardEarned && !rewarded && elapsed + kSlackSeconds >= MobileAds::kRewardSeconds) {
            rewarded = true;
            if (engine::Text* label = rewardLabel.Get()) label->text = "Reward earned";
            onRewardEarned();
            if (Alive(token) == nullptr) return;  // the handler destroyed the ad
        }
        if (autoCloseSeconds && elapsed + kSlackSeconds >= *autoCloseSeconds) {
            Close(overlay);
            return;
        }
        ShowCountdowns();
    }

    // A label's text is made again only when its number changes, once a second.
    void ShowCountdowns() {
        engine::Text* label = rewardLabel.Get();
        if (label != nullptr && !rewarded) {
            Count(*label, "Reward in ", SecondsLeft(MobileAds::kRewardSeconds, elapsed),
                  rewardShown);
        }
        if ((label = closeLabel.Get()) != nullptr) {
            Count(*label, "Closes in ", SecondsLeft(*autoCloseSeconds, elapsed), closeShown);
        }
    }

    static void Count(engine::Text& label, const char* prefix, int seconds, int& shown) {
        if (seconds == shown) return;
        shown = seconds;
        label.text = prefix + std::to_string(seconds);
    }
};

// Opens the overlay of `kind` in the current scene and returns what ticks it.
Showing OpenOverlayOf(const char* kind, const std::weak_ptr<FullScreenAd*>& token,
                      std::function<void()> onRewardEarned) {
    Showing showing;
    showing.token = token;
    showing.autoCloseSeconds = MobileAds::AutoCloseSeconds();

    engine::Scene& scene = engine::Engine::Current().GetScene();
    SceneObject& root = scene.CreateObject(std::string(kind) + " Ad");
    root.AddComponent<engine::Canvas>().sortingOrder = FullScreenAd::kSortingOrder;
    showing.overlay = &root;
    openOverlay = &root;

    // The backdrop takes every tap, so nothing of the game under it is touched while the ad
    // is open; a tap anywhere on it but the close button counts as a click on the ad.
    SceneObject& backdrop = AdWidgets::Fill(root, "Backdrop").GetSceneObject();
    backdrop.AddComponent<engine::Image>().color = kBackdrop;
    backdrop.AddComponent<engine::EventTrigger>().AddEntry(
        engine::EventTriggerType::PointerClick, [token](const engine::PointerEvent&) {
            AdsService::After(0.0, [token] {
                if (FullScreenAd* ad = Alive(token)) ad->OnAdClicked.Raise();
            });
        });

    const Vector2 panelSize{900.0f, 1240.0f};
    SceneObject& panel =
        AdWidgets::Rect(backdrop, "Creative", {0.5f, 0.5f}, {0.5f, 0.5f}, {}, panelSize)
            .GetSceneObject();
    AdWidgets::Panel(panel, kCreative);

    SceneObject& badge = AdWidgets::Rect(panel, "Badge", {0.0f, 1.0f}, {0.0f, 1.0f},
                                         {48.0f, -48.0f}, {200.0f, 72.0f})
                             .GetSceneObject();
    AdWidgets::Panel(badge, kBadge).raycastTarget = false;
    AdWidgets::Label(badge, "Badge Text", "Test Ad", 38, kInk, {}, {200.0f, 72.0f}).bold = true;

    AdWidgets::Label(panel, "Kind", kind, 96, kInk, {0.0f, 160.0f}, {800.0f, 130.0f}).bold = true;
    AdWidgets::Label(panel, "Line", "This is a test ad", 52, kInk, {0.0f, 20.0f}, {800.0f, 90.0f});
    if (onRewardEarned) {
        showing.rewardLabel =
            &AdWidgets::Label(panel, "Reward", "", 56, kInk, {0.0f, -200.0f}, {800.0f, 90.0f});
    }
    if (showing.autoCloseSeconds) {
        showing.closeLabel = &AdWidgets::Label(
            panel, "Countdown", "", 44, kInk, {0.0f, -panelSize.y / 2.0f + 90.0f}, {800.0f, 80.0f});
    }
    showing.onRewardEarned = std::move(onRewardEarned);
    showing.ShowCountdowns();

    // Last child, so it is drawn over the backdrop and takes its taps first.
    SceneObject& close = AdWidgets::Rect(root, "Close", {1.0f, 1.0f}, {1.0f, 1.0f},
                                         {-kCloseMargin, -kCloseMargin}, {kCloseSize, kCloseSize})
                             .GetSceneObject();
    AdWidgets::Panel(close, kCloseButton);
    AdWidgets::Label(close, "Close Text", "X", 72, kInk, {}, {kCloseSize, kCloseSize}).bold = true;
    close.AddComponent<engine::EventTrigger>().AddEntry(
        engine::EventTriggerType::PointerClick,
        [overlay = engine::Ref<SceneObject>(root)](const engine::PointerEvent&) {
            Close(overlay);
        });
    // The close button is the only thing to press, and it works from the first frame on; the
    // back key (Escape, a controller's B) is a press on it, as on every other screen.
    auto& focus = root.AddComponent<engine::KeyFocus>();
    focus.targets.emplace_back(&close);
    focus.first = &close;
    focus.cancel = &close;
    focus.ringColor = kBadge;
    return showing;
}

}  // namespace

/// Makes the ads whose constructors are private; friend of both kinds.
struct AdFactory {
    static std::shared_ptr<InterstitialAd> Interstitial(std::string unitId) {
        return std::shared_ptr<InterstitialAd>(new InterstitialAd(std::move(unitId)));
    }
    static std::shared_ptr<RewardedAd> Rewarded(std::string unitId) {
        return std::shared_ptr<RewardedAd>(new RewardedAd(std::move(unitId)));
    }
};

FullScreenAd::FullScreenAd(std::string unitId, const char* kind)
    : unitId_(std::move(unitId)), kind_(kind), self_(std::make_shared<FullScreenAd*>(this)) {}

FullScreenAd::~FullScreenAd() {
    Close(overlay_);
    *self_ = nullptr;
}

bool FullScreenAd::CanShowAd() const {
    return !shown_ && !destroyed_ && OpenOverlay() == nullptr;
}

void FullScreenAd::Destroy() {
    destroyed_ = true;
    Close(overlay_);
    overlay_.Reset();
    // What is pending for the ad holds the old token and is dropped with it; a Show after this
    // still reports its failure through the new one.
    *self_ = nullptr;
    self_ = std::make_shared<FullScreenAd*>(this);
}

SceneObject* FullScreenAd::Overlay() const {
    return IsOpen(overlay_) ? overlay_.Get() : nullptr;
}

SceneObject* FullScreenAd::OpenOverlay() {
    return IsOpen(openOverlay) ? openOverlay.Get() : nullptr;
}

void FullScreenAd::ShowOverlay(std::function<void()> onRewardEarned) {
    std::optional<AdError> failure;
    if (destroyed_) {
        failure = AdError{kErrorNotReady, "Ad destroyed"};
    } else if (shown_) {
        failure = AdError{kErrorNotReady, "Ad already shown"};
    } else if (OpenOverlay() != nullptr) {
        failure = AdError{kErrorNotReady, "Another ad is showing"};
    } else {
        failure = MobileAds::ShowFailure();
    }
    if (failure) {
        AdsService::After(0.0, [token = std::weak_ptr<FullScreenAd*>(self_), error = *failure] {
            if (FullScreenAd* ad = Alive(token)) ad->OnAdFullScreenContentFailed.Raise(error);
        });
        return;
    }

    shown_ = true;
    Showing showing = OpenOverlayOf(kind_, self_, std::move(onRewardEarned));
    overlay_ = showing.overlay;
    // Posted before the ticker starts, so the opening is always raised before the close.
    AdsService::After(0.0, [token = std::weak_ptr<FullScreenAd*>(self_)] {
        // Each handler may destroy the ad, so it is looked up again before each event.
        if (FullScreenAd* ad = Alive(token)) ad->OnAdFullScreenContentOpened.Raise();
        if (FullScreenAd* ad = Alive(token)) ad->OnAdImpressionRecorded.Raise();
        if (FullScreenAd* ad = Alive(token)) ad->OnAdPaid.Raise(AdValue{0, "USD"});
    });
    AdsService::EveryFrame(std::move(showing));
}

InterstitialAd::InterstitialAd(std::string unitId)
    : FullScreenAd(std::move(unitId), "Interstitial") {}

void InterstitialAd::Load(
    const std::string& unitId, const AdRequest& /*request*/,
    std::function<void(std::shared_ptr<InterstitialAd>, const AdError*)> onDone) {
    AdLoader::Start(unitId, [unitId, onDone = std::move(onDone)](const AdError* error) {
        if (!onDone) return;
        if (error != nullptr) {
            onDone(nullptr, error);
            return;
        }
        onDone(AdFactory::Interstitial(unitId), nullptr);
    });
}

void InterstitialAd::Show() {
    ShowOverlay({});
}

RewardedAd::RewardedAd(std::string unitId) : FullScreenAd(std::move(unitId), "Rewarded") {}

void RewardedAd::Load(const std::string& unitId, const AdRequest& /*request*/,
                      std::function<void(std::shared_ptr<RewardedAd>, const AdError*)> onDone) {
    AdLoader::Start(unitId, [unitId, onDone = std::move(onDone)](const AdError* error) {
        if (!onDone) return;
        if (error != nullptr) {
            onDone(nullptr, error);
            return;
        }
        onDone(AdFactory::Rewarded(unitId), nullptr);
    });
}

void RewardedAd::Show(std::function<void(Reward)> onUserEarnedReward) {
    // Never empty, so the creative counts down to its reward whether or not anyone listens.
    ShowOverlay([onUserEarnedReward = std::move(onUserEarnedReward)] {
        if (onUserEarnedReward) onUserEarnedReward(Reward{"Reward", 1.0});
    });
}

}  // namespace sdk::ads
