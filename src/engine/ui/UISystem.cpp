/*
 * Lays out, hit-tests, routes the pointer through and draws the UI trees of the registered
 * canvases. Layout, HitIn and Draw are recursive walks that share ScanParts, FrameFor and
 * Walkable, so they agree on which elements exist and what area each covers. OnInput lays out
 * first, finds the hovered element, replays the frame's presses and releases in order, then drags;
 * the pressed, hovered and last-clicked references and one reused event carry state between these
 * steps. OnRender draws canvases from low to high sorting order with the save notice last, and
 * raycasts go through the canvases the other way round.
 */
#include "engine/ui/UISystem.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "engine/backend/Backend.h"
#include "engine/core/BitCast.h"
#include "engine/core/ComponentHooks.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/storage/SaveNotice.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// The interval runs from the release that made the last click to the next press: a click released
// at 1.0 s and a press at 1.2 s count together, a press at 1.4 s starts again from 1.
constexpr double kDoubleClickSeconds = 0.3;

// What one object contributes to a walk of the UI tree.
struct Parts {
    // The first RectTransform found; null lets the parent's frame pass through.
    const RectTransform* rect = nullptr;
    bool canvas = false;
    bool raycastTarget = false;
    // Product over the object's active groups: two groups at 0.5 give 0.25.
    float alpha = 1.0f;
    bool blocks = true;
    bool interactable = true;
};

// The UI's parts are told apart by their tags: this runs for every element several times a
// frame.
Parts ScanParts(const SceneObject& object) {
    Parts parts;
    for (const auto& owned : object.Components()) {
        const Component* component = owned.get();
        const EnginePart part = component->Part();
        if (part == EnginePart::RectTransform) {
            if (parts.rect == nullptr) parts.rect = static_cast<const RectTransform*>(component);
            continue;
        }
        if (part == EnginePart::Canvas) {
            parts.canvas = true;
            continue;
        }
        // The rect and the canvas flag above count even when their component is disabled;
        // everything below counts while active and enabled.
        if (!component->IsActiveAndEnabled()) continue;
        switch (part) {
            case EnginePart::Image:
                // One Image or Text that opts in makes the whole rect a target, whatever the
                // others say.
                parts.raycastTarget =
                    parts.raycastTarget || static_cast<const Image*>(component)->raycastTarget;
                break;
            case EnginePart::Text:
                parts.raycastTarget =
                    parts.raycastTarget || static_cast<const Text*>(component)->raycastTarget;
                break;
            case EnginePart::CanvasGroup: {
                const auto* group = static_cast<const CanvasGroup*>(component);
                // Clamped so that a group can fade what it holds but not raise it: 1.5 counts as
                // 1.
                parts.alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
                parts.blocks = parts.blocks && group->blocksRaycasts;
                parts.interactable = parts.interactable && group->interactable;
                break;
            }
            default:
                break;
        }
    }
    return parts;
}

// The canvas case comes first: a canvas restarts at the full screen even when it also has a
// RectTransform or a scaled parent.
RectFrame FrameFor(const Parts& parts, const RectFrame& parent) {
    if (parts.canvas) return RectTransform::ScreenFrame();
    return parts.rect ? parts.rect->FrameIn(parent) : parent;
}

// Asked of children; the canvas objects that start a walk are filtered by RefreshCanvases instead.
bool Walkable(const SceneObject& child) {
    // A nested canvas is walked on its own.
    return child.ActiveSelf() && !child.IsDestroyPending() &&
           child.GetComponent<Canvas>() == nullptr;
}

// Parts that place, draw or group. An enabled component of any other kind makes its object a
// pointer handler in HandlerOf.
bool IsPassivePart(const Component& component) {
    switch (component.Part()) {
        case EnginePart::RectTransform:
        case EnginePart::Image:
        case EnginePart::Text:
        case EnginePart::CanvasGroup:
        case EnginePart::Canvas:
            return true;
        default:
            return false;
    }
}

// Trigger entries answer the events the UI system raises itself (the pointer hooks reach them
// through Deliver).
const char* TriggerHookName(EventTriggerType type) {
    switch (type) {
        case EventTriggerType::PointerEnter:
            return "OnPointerEnter";
        case EventTriggerType::PointerExit:
            return "OnPointerExit";
        case EventTriggerType::BeginDrag:
            return "OnBeginDrag";
        case EventTriggerType::Drag:
            return "OnDrag";
        case EventTriggerType::EndDrag:
            return "OnEndDrag";
        case EventTriggerType::PointerDown:
            return "OnPointerDown";
        case EventTriggerType::PointerUp:
            return "OnPointerUp";
        case EventTriggerType::PointerClick:
            return "OnPointerClick";
    }
    return "event trigger entry";
}

}  // namespace

// The game's paper and brown ink, reversed so the notice reads as a note on the table.
constexpr Color kNoticeInk{0.98f, 0.95f, 0.89f};
constexpr Color kNoticePanel{0.30f, 0.24f, 0.20f, 0.92f};
constexpr int kNoticeFontSize = 34;
// Used twice: as the text's own margin and as the extra panel width at each end. The two must
// match for the text to fit unscaled.
constexpr float kNoticePadding = 28.0f;

UISystem::UISystem(Backend& backend, std::filesystem::path fontPath)
    : backend_(backend), fonts_(std::move(fontPath)), painter_(fonts_) {
    // The notice's image and text are not in a canvas tree; DrawSaveNotice hands them to the
    // painter with a frame of its own.
    noticePanel_.sprite = SpriteLibrary::RoundedRect();
    noticePanel_.type = ImageType::Sliced;
    noticePanel_.color = kNoticePanel;
    noticePanel_.raycastTarget = false;
    noticeText_.fontSize = kNoticeFontSize;
    noticeText_.bold = true;
    noticeText_.color = kNoticeInk;
    noticeText_.margin = kNoticePadding;
}
UISystem::~UISystem() = default;

void UISystem::AddCanvas(Canvas& canvas) {
    // Duplicates are not filtered, so add a canvas once: one listed twice would be walked twice.
    canvases_.emplace_back(canvas);
}

// The sorted list holds raw pointers, so OnInput, OnRender and RaycastHit each rebuild it before
// walking it. Destroyed canvases are dropped for good, inactive ones just left out this time.
void UISystem::RefreshCanvases() const {
    std::erase_if(canvases_, [](const Ref<Canvas>& canvas) { return !canvas; });
    sorted_.clear();
    for (const Ref<Canvas>& ref : canvases_) {
        Canvas* canvas = ref.Get();
        if (!canvas->IsActiveAndEnabled() || canvas->GetSceneObject().IsDestroyPending()) continue;
        // Insertion keeps creation order among equal sortingOrders and needs no buffer.
        auto at = std::upper_bound(
            sorted_.begin(), sorted_.end(), canvas,
            [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
        // With orders 0 and 1 in the list, another 0 goes between them: after its equal, before
        // the larger.
        sorted_.insert(at, canvas);
    }
}

// ---- layout ----

void UISystem::Layout(SceneObject& object, const RectFrame& parent) {
    Parts parts = ScanParts(object);
    // A canvas fills the screen, so a RectTransform on the same object is not committed. Parents
    // commit before their children, whose positions derive from the parent's frame.
    if (!parts.canvas) {
        if (auto* rect = object.GetComponent<RectTransform>()) rect->Commit(parent);
    }
    RectFrame frame = FrameFor(parts, parent);
    // Everything a raycast reads of this element, in the order a raycast meets it.
    const auto address = reinterpret_cast<std::uintptr_t>(&object);
    // Flags add up: a target that blocks and is interactable gives 1 + 2 + 4 = 7. Floats go in by
    // their bits, so the slightest change shows. Anything new that a raycast comes to depend on
    // must be added here, or OnInput would keep a stale hover result.
    layoutMark_.insert(
        layoutMark_.end(),
        {static_cast<std::uint32_t>(address),
         static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) >> 32),
         (parts.raycastTarget ? 1u : 0u) | (parts.blocks ? 2u : 0u) |
             (parts.interactable ? 4u : 0u) | (parts.canvas ? 8u : 0u),
         BitCast<std::uint32_t>(frame.origin.x), BitCast<std::uint32_t>(frame.origin.y),
         BitCast<std::uint32_t>(frame.scale.x), BitCast<std::uint32_t>(frame.scale.y),
         BitCast<std::uint32_t>(frame.size.x), BitCast<std::uint32_t>(frame.size.y)});
    for (SceneObject* child : object.Children()) {
        if (Walkable(*child)) Layout(*child, frame);
    }
    // Closes the child list so that nesting shows in the mark: a parent with one child and two
    // siblings would otherwise read alike.
    layoutMark_.push_back(kEndOfChildren);
}

// ---- raycast ----

UISystem::Hit UISystem::HitIn(SceneObject& object, const RectFrame& parent, Vector2 point,
                              bool interactable) const {
    Parts parts = ScanParts(object);
    // Takes out the whole subtree, not just this element, so the pointer reaches whatever lies
    // behind.
    if (!parts.blocks) return {};
    // Once a group turns this off, nothing further down can turn it on again.
    interactable = interactable && parts.interactable;
    RectFrame frame = FrameFor(parts, parent);
    const auto& children = object.Children();
    // Last child first, and children before the object itself: the reverse of the drawing order,
    // so the top-most one wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!Walkable(**it)) continue;
        if (Hit hit = HitIn(**it, frame, point, interactable); hit.object != nullptr) return hit;
    }
    // Children were tried first, so one that sticks out of this rect can still be hit. A target
    // that is not interactable is returned too and hides what is under it.
    if (parts.raycastTarget && frame.Screen().Contains(point)) return {&object, interactable};
    return {};
}

UISystem::Hit UISystem::RaycastHit(Vector2 screen) const {
    RefreshCanvases();
    for (auto it = sorted_.rbegin(); it != sorted_.rend(); ++it) {
        Hit hit = HitIn((*it)->GetSceneObject(), RectTransform::ScreenFrame(), screen, true);
        if (hit.object != nullptr) return hit;
    }
    return {};
}

SceneObject* UISystem::Raycast(Vector2 screen) const {
    return RaycastHit(screen).object;
}

bool UISystem::IsPointerOverUI() const {
    // True over any raycast target, even one that has no handler or is not interactable.
    return Raycast(Input::MousePosition()) != nullptr;
}

SceneObject* UISystem::HandlerOf(const Hit& hit) {
    if (hit.object == nullptr || !hit.interactable) return nullptr;
    // Climbs to the nearest object with a non-passive component: a hit on a label that holds just
    // a Text goes to the button above it. The canvas object itself is checked before the climb
    // stops.
    for (SceneObject* object = hit.object; object != nullptr; object = object->Parent()) {
        for (const auto& component : object->Components()) {
            if (component->IsActiveAndEnabled() && !IsPassivePart(*component)) return object;
        }
        if (object->GetComponent<Canvas>() != nullptr) break;
    }
    return nullptr;
}

// ---- pointer routing ----

void UISystem::OnInput() {
    RefreshCanvases();
    // The swap below leaves an older mark in here, so it must be emptied before the layout pass
    // appends.
    layoutMark_.clear();
    for (Canvas* canvas : sorted_)
        Layout(canvas->GetSceneObject(), RectTransform::ScreenFrame());

    Vector2 position = Input::MousePosition();
    event_.position = position;
    event_.delta = position - lastPosition_;
    event_.button = 0;
    lastPosition_ = position;
    // The element under a still pointer over an unchanged tree is the one found last frame.
    if (!hoverKnown_ || !(position == hoverPosition_) || layoutMark_ != hoverMark_) {
        hoverHit_ = RaycastHit(position);
        hoverPosition_ = position;
        hoverMark_.swap(layoutMark_);
        hoverKnown_ = true;
    }
    Hit hit = hoverHit_;
    event_.pointerCurrent = hit.object;
    Hover(hit);

    // The primary button's presses and releases this frame, in the order they came and where
    // they happened, so a quick release and press within one frame still ends the press
    // before (up, and click when released over it) and starts the next.
    // By index: a hook may reset the input.
    bool pressedNow = wasHeld_;
    const std::vector<PointerRecord>& records = Input::PointerEventsThisFrame();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A copy, since the hooks run below may change the list.
        PointerRecord record = records[i];
        if (record.kind == PointerRecord::Kind::Move) continue;
        bool press = record.kind == PointerRecord::Kind::Down;
        // Held since last frame with records Up, Down: the state goes true, false, true, so
        // Release and Press run once each and the held check afterwards finds nothing to do.
        if (press == pressedNow) continue;  // no change of state
        pressedNow = press;
        event_.position = record.position;
        if (press) {
            // Enter and exit entries, and earlier hooks, may have changed the UI: look again.
            Press(RaycastHit(record.position));
        } else {
            Release(record.kind == PointerRecord::Kind::Cancel);
        }
    }
    // The records left their own positions in the event; the held check and Drag need the current
    // one.
    event_.position = position;
    // The held state counts as well: a change the records do not show (input reset between
    // frames) is still seen.
    bool held = Input::GetMouseButton(0);
    if (held != pressedNow) {
        if (held) {
            Press(RaycastHit(position));
        } else {
            Release();
        }
    }
    wasHeld_ = held;
    // Comes after the records, so a press made this frame can already start a drag if the pointer
    // has since moved far enough.
    if (held) Drag();
}

void UISystem::Hover(const Hit& hit) {
    SceneObject* over = HandlerOf(hit);
    // Compares handlers, not hits: moving from a button's label to its background raises no exit
    // or enter.
    if (over == hovered_.Get()) return;
    Ref<SceneObject> left = hovered_;
    hovered_ = over;
    if (left) Trigger(left, EventTriggerType::PointerExit);
    // Read again after the exit entries have run, since they may have destroyed the element.
    if (Ref<SceneObject> entered = hovered_; entered)
        Trigger(entered, EventTriggerType::PointerEnter);
}

void UISystem::Press(const Hit& hit) {
    dragging_ = false;
    event_.dragging = false;
    event_.pressPosition = event_.position;
    // Stays empty when no handler is under the pointer; Drag and Release then do nothing for this
    // press.
    pressed_ = HandlerOf(hit);
    event_.pointerPress = pressed_;
    if (!pressed_) return;
    double now = Time::UnscaledTime();
    bool again = lastClicked_ == pressed_ && now - lastClickTime_ <= kDoubleClickSeconds;
    // Settled at the press, so the down hook of a double click already sees 2.
    event_.clickCount = again ? lastClickCount_ + 1 : 1;
    Deliver(pressed_, Hook::Down);
}

void UISystem::Drag() {
    if (!pressed_) return;
    // Once past the threshold the drag lasts until release, even if the pointer comes back to
    // where it started.
    if (!dragging_ && Vector2::Distance(event_.position, event_.pressPosition) >= dragThreshold) {
        dragging_ = true;
        event_.dragging = true;
        Trigger(pressed_, EventTriggerType::BeginDrag);
    }
    // The frame that begins a drag also raises Drag when the pointer moved in it.
    if (dragging_ && !(event_.delta == Vector2{})) Trigger(pressed_, EventTriggerType::Drag);
}

void UISystem::Release(bool canceled) {
    Ref<SceneObject> pressed = pressed_;
    bool wasDragging = dragging_;
    // The press is cleared before any hook runs, while the event's own dragging flag stays set to
    // the end so that up and click hooks can tell a drag.
    pressed_.Reset();
    dragging_ = false;
    if (!pressed) return;
    // Hooks may have changed the UI since the press: look again where the pointer is now.
    Hit now = RaycastHit(event_.position);
    // Decided before the up hook, which may move or hide the element without changing whether a
    // click follows.
    bool overPressed = HandlerOf(now) == pressed.Get();
    event_.pointerCurrent = now.object;
    event_.pointerPress = pressed;
    event_.canceled = canceled;
    Deliver(pressed, Hook::Up);
    event_.canceled = false;
    // A drag let go over its own element still counts as a click. The order is up, click, end of
    // drag.
    if (overPressed && !canceled) {
        lastClicked_ = pressed;
        lastClickTime_ = Time::UnscaledTime();
        lastClickCount_ = event_.clickCount;
        Deliver(pressed, Hook::Click);
    }
    if (wasDragging) Trigger(pressed, EventTriggerType::EndDrag);
    event_.pointerPress.Reset();
    event_.dragging = false;
}

void UISystem::DeliverHook(const Ref<SceneObject>& target, Hook hook, PointerEvent& event) {
    // By index and through the Ref each time: a hook may add components, or unload the scene.
    for (std::size_t i = 0;; ++i) {
        SceneObject* object = target.Get();
        // The size is read anew each round, so a component appended by a hook gets the event as
        // well.
        if (object == nullptr || i >= object->Components().size()) return;
        Component& component = *object->Components()[i];
        if (!component.IsActiveAndEnabled()) continue;
        switch (hook) {
            case Hook::Down:
                GuardedCall::Run(component.Id(), "OnPointerDown",
                                 [&] { ComponentHooks::PointerDown(component, event); });
                break;
            case Hook::Up:
                GuardedCall::Run(component.Id(), "OnPointerUp",
                                 [&] { ComponentHooks::PointerUp(component, event); });
                break;
            case Hook::Click:
                GuardedCall::Run(component.Id(), "OnPointerClick",
                                 [&] { ComponentHooks::PointerClick(component, event); });
                break;
        }
    }
}

void UISystem::Trigger(const Ref<SceneObject>& target, EventTriggerType type) {
    // Looks the target up afresh each round, as DeliverHook does, because an entry may destroy it.
    // Several triggers on one object each get the event, in component order.
    for (std::size_t i = 0;; ++i) {
        SceneObject* object = target.Get();
        if (object == nullptr || i >= object->Components().size()) return;
        const auto* trigger = SceneObject::As<EventTrigger>(object->Components()[i].get());
        if (trigger != nullptr && trigger->IsActiveAndEnabled())
            GuardedCall::Run(trigger->Id(), TriggerHookName(type),
                             [&] { trigger->Dispatch(type, event_); });
    }
}

// ---- drawing ----

void UISystem::Draw(SceneObject& object, const RectFrame& parent, float alpha) {
    Parts parts = ScanParts(object);
    // ScanParts has seen the whole object, so a group fades an Image listed before it too. Factors
    // multiply down the tree: 0.5 inside 0.5 draws at 0.25.
    alpha *= parts.alpha;
    RectFrame frame = FrameFor(parts, parent);
    SDL_Renderer* renderer = backend_.Renderer();
    for (const auto& owned : object.Components()) {
        Component* component = owned.get();
        if (!component->IsActiveAndEnabled()) continue;
        if (auto* image = SceneObject::As<Image>(component)) {
            painter_.DrawImage(renderer, *image, frame, alpha);
        } else if (auto* text = SceneObject::As<Text>(component)) {
            painter_.DrawText(renderer, *text, frame, alpha);
        }
    }
    // Children are drawn over their parent and later siblings over earlier ones; HitIn relies on
    // this order.
    for (SceneObject* child : object.Children()) {
        if (Walkable(*child)) Draw(*child, frame, alpha);
    }
}

void UISystem::OnRender() {
    if (!backend_.ShouldDraw()) return;
    RefreshCanvases();
    for (Canvas* canvas : sorted_)
        Draw(canvas->GetSceneObject(), RectTransform::ScreenFrame(), 1.0f);
    DrawSaveNotice();
}

void UISystem::DrawSaveNotice() {
    // Cleared first, so an empty area means that no notice was drawn.
    noticeShown_ = {};
    if (SaveNotice::Text().empty()) return;
    if (noticeText_.text != SaveNotice::Text()) noticeText_.text = SaveNotice::Text();
    SDL_Renderer* renderer = backend_.Renderer();
    // Must come before the width is read, which is that of the picture last made.
    painter_.Prepare(renderer, noticeText_);
    // The panel hugs the text, centred in the band, and the text shrinks when the band is
    // too narrow for it.
    const Rectangle band = kSaveNoticeBand;
    // A 300 pixel text asks for 300 + 56 = 356. In a band of 340 the panel stops at 340, which
    // leaves 284 for the text, and it is drawn scaled down.
    const float width = std::min(
        band.width, static_cast<float>(noticeText_.RenderedWidth()) + 2.0f * kNoticePadding);
    RectFrame frame;
    frame.origin = {band.x + (band.width - width) * 0.5f, band.y};
    frame.size = {width, band.height};
    painter_.DrawImage(renderer, noticePanel_, frame, 1.0f);
    painter_.DrawText(renderer, noticeText_, frame, 1.0f);
    noticeShown_ = frame.Screen();
}

}  // namespace engine
