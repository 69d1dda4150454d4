/*
 * Loads a banner through AdLoader and draws its strip on a canvas of its own in the scene current
 * at completion. Callbacks for loads and taps hold a weak token instead of the banner, and look it
 * up when they run, so one that outlives the banner does nothing. Destroy clears that token, and a
 * ticket number sorts out completions of overlapping loads.
 */
#include "sdk/ads/BannerView.h"

#include <cmath>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/EventTriggerType.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "sdk/ads/AdLoader.h"
#include "sdk/ads/AdWidgets.h"
#include "sdk/ads/AdsService.h"

namespace sdk::ads {

namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector2;

// Density-independent pixels to pixels of our 1080x1920 view, as on a typical 1080p phone.
constexpr float kPixelsPerDp = 2.625f;

const Color kStrip{0.96f, 0.96f, 0.94f};
const Color kBadge{0.98f, 0.76f, 0.18f};
const Color kInk{0.20f, 0.20f, 0.22f};

// Rounds to whole pixels: 320 dp gives 840, and 50 dp gives 131.25, so 131.
float Pixels(int dp) {
    return std::round(static_cast<float>(dp) * kPixelsPerDp);
}

}  // namespace

// self_ holds the banner's own address, which stays right because the class can't be copied.
BannerView::BannerView(std::string unitId, AdSize size, AdPosition position)
    : unitId_(std::move(unitId)),
      size_(size),
      position_(position),
      self_(std::make_shared<BannerView*>(this)) {}

BannerView::~BannerView() {
    Destroy();
}

void BannerView::LoadAd(const AdRequest& /*request*/) {
    if (destroyed_) return;
    // With two loads under way the tickets are 1 and 2 and loadTicket_ is 2, so the completion
    // carrying 1 is dropped, whether it succeeded or failed.
    const unsigned ticket = ++loadTicket_;
    AdLoader::Start(unitId_,
                    [token = std::weak_ptr<BannerView*>(self_), ticket](const AdError* error) {
                        BannerView* banner = Alive(token);
                        if (banner == nullptr || banner->loadTicket_ != ticket) return;
                        if (error != nullptr) {
                            // A failed reload leaves the creative on screen as it was.
                            banner->OnBannerAdLoadFailed.Raise(*error);
                            return;
                        }
                        // Drawn before the event is raised, so a handler already finds IsLoaded
                        // true and the strip in place.
                        banner->ShowStrip();
                        banner->OnBannerAdLoaded.Raise();
                        // Each handler may destroy the banner.
                        if ((banner = Alive(token)) == nullptr) return;
                        banner->OnAdImpressionRecorded.Raise();
                        if ((banner = Alive(token)) == nullptr) return;
                        banner->OnAdPaid.Raise(AdValue{0, "USD"});
                    });
}

void BannerView::Destroy() {
    // Needed for a second call, such as the destructor's after an explicit Destroy: self_ is empty
    // by then and must not be dereferenced.
    if (destroyed_) return;
    destroyed_ = true;
    loaded_ = false;
    RemoveStrip();
    *self_ = nullptr;
    self_.reset();
}

// A root already marked for destruction counts as gone, even while the reference still finds it.
SceneObject* BannerView::Strip() const {
    SceneObject* root = strip_.Get();
    return root != nullptr && !root->IsDestroyPending() ? root : nullptr;
}

void BannerView::RemoveStrip() {
    if (SceneObject* root = strip_.Get()) root->GetScene().Destroy(*root);
    strip_.Reset();
}

void BannerView::ShowStrip() {
    RemoveStrip();
    engine::Scene& scene = engine::Engine::Current().GetScene();
    SceneObject& root = scene.CreateObject("Banner Ad");
    root.AddComponent<engine::Canvas>().sortingOrder = kSortingOrder;
    strip_ = &root;
    loaded_ = true;

    // Only the strip is a raycast target, so the game keeps every tap around it.
    const float edge = position_ == AdPosition::Top ? 1.0f : 0.0f;
    const Vector2 stripSize{Pixels(size_.width), Pixels(size_.height)};
    // Anchor and pivot use the same edge, so the strip lies inside the view, flush with its top or
    // bottom.
    SceneObject& strip =
        AdWidgets::Rect(root, "Strip", {0.5f, edge}, {0.5f, edge}, {}, stripSize).GetSceneObject();
    strip.AddComponent<engine::Image>().color = kStrip;
    // The click is passed on at a later AdsService pass, so its handlers don't run inside the
    // strip's own event and may destroy the banner.
    strip.AddComponent<engine::EventTrigger>().AddEntry(
        engine::EventTriggerType::PointerClick,
        [token = std::weak_ptr<BannerView*>(self_)](const engine::PointerEvent&) {
            AdsService::After(0.0, [token] {
                if (BannerView* banner = Alive(token)) banner->OnAdClicked.Raise();
            });
        });

    // For the standard 131 pixel strip this is 55.02, rounded to 55.
    const float badgeHeight = std::round(stripSize.y * 0.42f);
    SceneObject& badge = AdWidgets::Rect(strip, "Badge", {0.0f, 0.5f}, {0.0f, 0.5f}, {24.0f, 0.0f},
                                         {badgeHeight * 2.9f, badgeHeight})
                             .GetSceneObject();
    AdWidgets::Panel(badge, kBadge).raycastTarget = false;
    AdWidgets::Label(badge, "Badge Text", "Test Ad", static_cast<int>(badgeHeight * 0.55f), kInk,
                     {}, {badgeHeight * 2.9f, badgeHeight})
        .bold = true;

    // The box is narrower by three badge heights and shifted right by half of that, which keeps
    // its right end on the strip's: at 840 pixels wide it runs from 165 to 840.
    AdWidgets::Label(
        strip, "Label",
        "Test banner  " + std::to_string(size_.width) + "x" + std::to_string(size_.height),
        static_cast<int>(stripSize.y * 0.30f), kInk, {badgeHeight * 1.5f, 0.0f},
        {stripSize.x - badgeHeight * 3.0f, stripSize.y});
}

}  // namespace sdk::ads
