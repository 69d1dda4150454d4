/*
 * Shows a leaderboard as an overlay of scene objects: a root with its own canvas, a backdrop under
 * it that takes the taps, and a panel of text lines on the backdrop. At most one is open at a
 * time, tracked by `open`, while `closing` collects the callbacks of everyone who asked for it.
 * Open builds the whole tree, or joins the screen already there; List swaps only the panel and
 * keeps the root, the backdrop and the callbacks. Taps, the close button and the back key all end
 * in Close, which destroys the root and posts the callbacks to the completion queue.
 */
#include "sdk/games/LeaderboardScreen.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/EventTriggerType.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyFocus.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "sdk/common/CompletionQueue.h"

namespace sdk::games {

namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector2;

// Read it through Current, which also counts a root waiting to be destroyed as closed.
engine::Ref<SceneObject> open;
// Whoever asked for the open screen, told once the player closes it.
std::vector<std::function<void()>> closing;

constexpr float kRowHeight = 80.0f;
const Color kPanel{0.98f, 0.95f, 0.89f};
const Color kInk{0.30f, 0.24f, 0.20f};
const Color kButton{0.96f, 0.55f, 0.26f};
constexpr Vector2 kButtonSize{320.0f, 110.0f};

engine::RectTransform& Element(engine::Scene& scene, SceneObject& parent, const char* name,
                               Vector2 position, Vector2 size) {
    auto& rect = scene.CreateObject(name, &parent).AddComponent<engine::RectTransform>();
    // Both anchors at the parent's middle make `position` an offset from its centre, with y
    // growing upwards, and `size` the full size.
    rect.anchorMin = rect.anchorMax = {0.5f, 0.5f};
    rect.anchoredPosition = position;
    rect.sizeDelta = size;
    return rect;
}

engine::Text& Line(engine::Scene& scene, SceneObject& parent, const char* name, std::string text,
                   float y, int fontSize) {
    auto& label = Element(scene, parent, name, {0.0f, y}, {760.0f, kRowHeight})
                      .GetSceneObject()
                      .AddComponent<engine::Text>();
    label.text = std::move(text);
    label.fontSize = fontSize;
    label.color = kInk;
    return label;
}

// Does nothing when no screen is open, so a key press and a tap in the same frame tell the callers
// only once.
void Close() {
    SceneObject* root = LeaderboardScreen::Current();
    if (root == nullptr) return;
    root->GetScene().Destroy(*root);
    // Posted rather than called, so no caller's code runs inside the input handler that closed the
    // screen.
    for (auto& onClosed : closing)
        sdk::CompletionQueue::Post(std::move(onClosed));
    // The functions have been moved from; left here, they would be posted again by the next
    // screen.
    closing.clear();
}

// The phone's back key closes the service's screen, as a tap on it does.
class BackKey final : public engine::Component {
protected:
    void OnUpdate() override {
        if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) Close();
    }
};

// Returns the close button, where the key focus goes.
SceneObject& BuildPanel(engine::Scene& scene, SceneObject& backdrop,
                        const LeaderboardScreen::Listing& listing) {
    const std::size_t listed = std::min(listing.rows.size(), LeaderboardScreen::kListed);
    // An empty list still takes one line, for "No scores yet". Ten rows and a footer make 11 lines
    // and a height of 560 + 880 = 1440; an empty list alone makes 640.
    const std::size_t lines = std::max<std::size_t>(listed, 1) + (listing.footer.empty() ? 0 : 1) +
                              (listing.note.empty() ? 0 : 1);
    const float panelHeight = 560.0f + kRowHeight * static_cast<float>(lines);
    SceneObject& panel =
        Element(scene, backdrop, "Panel", {}, {840.0f, panelHeight}).GetSceneObject();
    auto& image = panel.AddComponent<engine::Image>();
    image.sprite = engine::SpriteLibrary::RoundedRect();
    image.type = engine::ImageType::Sliced;
    image.color = kPanel;
    // Lets a tap on the panel through to the backdrop, whose trigger closes the screen.
    image.raycastTarget = false;

    // `y` walks down from the top edge. At a height of 640 the title is at 210, the source at 140
    // and the first row at 20.
    float y = panelHeight / 2.0f - 110.0f;
    Line(scene, panel, "Title", "LEADERBOARD", y, 64).bold = true;
    y -= 70.0f;
    Line(scene, panel, "Source", listing.source, y, 36);
    y -= 120.0f;
    if (listed == 0) Line(scene, panel, "Empty", "No scores yet", y, 48);
    for (std::size_t i = 0; i < listed; ++i, y -= kRowHeight)
        Line(scene, panel, "Row", listing.rows[i], y, 52);
    // The loop has not run for an empty list, so the step past "No scores yet" is made here, or
    // the footer would be drawn over it.
    if (listed == 0) y -= kRowHeight;
    if (!listing.footer.empty()) {
        Line(scene, panel, "Standing", listing.footer, y, 44);
        y -= kRowHeight;
    }
    // The last line of the list, so `y` is not moved on. A line added after it needs a step here
    // and a share in `lines` above.
    if (!listing.note.empty()) Line(scene, panel, "Note", listing.note, y, 40);
    // Placed from the bottom edge. As the height grows by one kRowHeight per line, the last line
    // stays 140 above this one whatever their number.
    Line(scene, panel, "Hint", "Tap to close", -panelHeight / 2.0f + 200.0f, 36);

    // Somewhere for the keys to land; a tap on it closes the screen as a tap anywhere does.
    SceneObject& close =
        Element(scene, panel, "Close Button", {0.0f, -panelHeight / 2.0f + 90.0f}, kButtonSize)
            .GetSceneObject();
    auto& face = close.AddComponent<engine::Image>();
    face.sprite = engine::SpriteLibrary::RoundedRect();
    face.type = engine::ImageType::Sliced;
    face.color = kButton;
    close.AddComponent<engine::EventTrigger>().AddEntry(
        engine::EventTriggerType::PointerClick, [](const engine::PointerEvent&) { Close(); });
    auto& label = Element(scene, close, "Label", {}, kButtonSize)
                      .GetSceneObject()
                      .AddComponent<engine::Text>();
    label.text = "CLOSE";
    label.fontSize = 48;
    label.bold = true;
    label.color = Color::White();
    return close;
}

// Called again after each new panel, because the old close button goes with the old panel.
void FocusOn(SceneObject& root, SceneObject& close) {
    engine::KeyFocus* focus = root.GetComponent<engine::KeyFocus>();
    if (focus == nullptr) return;
    // Drops the button of the panel before, leaving the new one as the only target.
    focus->targets.clear();
    focus->targets.emplace_back(&close);
    focus->first = &close;
    focus->Focus(&close);
}

}  // namespace

SceneObject* LeaderboardScreen::Current() {
    SceneObject* root = open.Get();
    // A root is still there between Destroy and its actual end. Counting it as closed lets Open
    // build a new screen right after Close.
    return root != nullptr && !root->IsDestroyPending() ? root : nullptr;
}

LeaderboardScreen::Listing LeaderboardScreen::OnThisDevice(std::span<const std::int64_t> scores) {
    Listing listing{"ON THIS DEVICE", {}, {}, {}};
    // Numbers come from the position, so `scores` must be highest first, and equal scores get
    // different numbers. A first score of 1200 reads "1.   1200".
    for (std::size_t i = 0; i < scores.size() && i < kListed; ++i)
        listing.rows.push_back(std::to_string(i + 1) + ".   " + std::to_string(scores[i]));
    return listing;
}

SceneObject& LeaderboardScreen::Open(std::span<const std::int64_t> scores,
                                     std::function<void()> onClosed) {
    // The listing is ignored when a screen is open, so an empty one will do and no rows are
    // formatted for nothing.
    if (Current() != nullptr) return Open(Listing{}, std::move(onClosed));
    return Open(OnThisDevice(scores), std::move(onClosed));
}

void LeaderboardScreen::List(std::span<const std::int64_t> scores) {
    List(OnThisDevice(scores));
}

SceneObject& LeaderboardScreen::Open(const Listing& listing, std::function<void()> onClosed) {
    if (SceneObject* already = Current()) {
        // Joins the earlier callers; one closing tells them all.
        if (onClosed) closing.push_back(std::move(onClosed));
        return *already;
    }
    // Left by a screen that went with its scene: their callers went with it.
    closing.clear();
    if (onClosed) closing.push_back(std::move(onClosed));
    engine::Scene& scene = engine::Engine::Current().GetScene();

    SceneObject& root = scene.CreateObject("Leaderboard Screen");
    root.AddComponent<engine::Canvas>().sortingOrder = kSortingOrder;
    root.AddComponent<BackKey>();
    open = &root;

    // The backdrop covers the screen and takes every tap, so a tap anywhere closes the screen
    // and nothing under it is touched meanwhile.
    auto& backdrop = scene.CreateObject("Backdrop", &root).AddComponent<engine::RectTransform>();
    // Anchors in opposite corners with no extra size stretch the backdrop over the whole canvas.
    backdrop.anchorMin = {0.0f, 0.0f};
    backdrop.anchorMax = {1.0f, 1.0f};
    backdrop.sizeDelta = {0.0f, 0.0f};
    backdrop.GetSceneObject().AddComponent<engine::Image>().color = {0.0f, 0.0f, 0.0f, 0.6f};
    backdrop.GetSceneObject().AddComponent<engine::EventTrigger>().AddEntry(
        engine::EventTriggerType::PointerClick, [](const engine::PointerEvent&) { Close(); });
    SceneObject& close = BuildPanel(scene, backdrop.GetSceneObject(), listing);
    // Has to be there before FocusOn, which does nothing on a root without it.
    root.AddComponent<engine::KeyFocus>();
    FocusOn(root, close);
    return root;
}

void LeaderboardScreen::List(const Listing& listing) {
    SceneObject* root = Current();
    if (root == nullptr) return;
    SceneObject* backdrop = root->FindChild("Backdrop");
    if (backdrop == nullptr) return;
    // The backdrop's children are panels only. One replaced earlier in the same frame may still be
    // listed, so those already on their way out are skipped.
    for (SceneObject* panel : backdrop->Children())
        if (!panel->IsDestroyPending()) panel->GetScene().Destroy(*panel);
    FocusOn(*root, BuildPanel(root->GetScene(), *backdrop, listing));
}

}  // namespace sdk::games
