#include "engine/ui/KeyFocus.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"

namespace engine {

namespace {
enum Hook { kDown, kUp, kClick };

struct Move {
    KeyCode key;
    Vector2 direction;
};
constexpr Move kMoves[] = {{KeyCode::UpArrow, {0.0f, 1.0f}},
                           {KeyCode::DownArrow, {0.0f, -1.0f}},
                           {KeyCode::LeftArrow, {-1.0f, 0.0f}},
                           {KeyCode::RightArrow, {1.0f, 0.0f}}};
constexpr KeyCode kPressKeys[] = {KeyCode::Return, KeyCode::Space, KeyCode::Escape};

Rectangle Area(const SceneObject& object) {
    const RectTransform* rect = object.GetComponent<RectTransform>();
    return rect != nullptr ? rect->ScreenRect() : Rectangle{};
}

Vector2 Centre(const SceneObject& object) {
    return Area(object).Center();
}

// Every focus that is enabled, of every screen: the topmost of them answers the keys.
std::vector<KeyFocus*>& Answering() {
    static std::vector<KeyFocus*> enabled;
    return enabled;
}
unsigned long long enables = 0;

// Two spans [a, a + aLength] and [b, b + bLength] share more than a pixel.
bool Overlap(float a, float aLength, float b, float bLength) {
    return std::fmin(a + aLength, b + bLength) - std::fmax(a, b) > 1.0f;
}
}  // namespace

bool KeyFocus::Live(const SceneObject* object) {
    return object != nullptr && !object->IsDestroyPending() && object->ActiveInHierarchy();
}

SceneObject* KeyFocus::Focused() const {
    SceneObject* focused = focused_.Get();
    return Live(focused) ? focused : nullptr;
}

bool KeyFocus::RingShown() const {
    const SceneObject* ring = ring_.Get();
    return ring != nullptr && Live(ring);
}

SceneObject* KeyFocus::FirstLive() const {
    if (SceneObject* start = first.Get(); Live(start)) return start;
    for (const Ref<SceneObject>& target : targets)
        if (SceneObject* object = target.Get(); Live(object)) return object;
    return nullptr;
}

KeyFocus::~KeyFocus() {
    std::erase(Answering(), this);
}

int KeyFocus::Layer() const {
    for (const SceneObject* object = &GetSceneObject(); object != nullptr;
         object = object->Parent()) {
        if (const Canvas* canvas = object->GetComponent<Canvas>()) return canvas->sortingOrder;
    }
    return INT_MIN;
}

bool KeyFocus::OnTop() const {
    if (!IsActiveAndEnabled() || GetSceneObject().IsDestroyPending()) return false;
    const int layer = Layer();
    for (const KeyFocus* other : Answering()) {
        if (other == this || !other->IsActiveAndEnabled() ||
            other->GetSceneObject().IsDestroyPending())
            continue;
        const int otherLayer = other->Layer();
        if (otherLayer > layer || (otherLayer == layer && other->enabledAt_ > enabledAt_))
            return false;
    }
    return true;
}

void KeyFocus::Focus(SceneObject* target) {
    if (pressed_ && pressed_.Get() != target) Release(false);
    focused_ = target;
}

void KeyFocus::OnEnable() {
    if (!holding_) {
        Input::TakeKeys();
        holding_ = true;
    }
    enabledAt_ = ++enables;
    if (std::find(Answering().begin(), Answering().end(), this) == Answering().end())
        Answering().push_back(this);
    focused_ = FirstLive();
    pressed_.Reset();
    // Opened by a key (Escape, a controller's button): the ring is there from the start.
    shown_ = Input::UsingKeys();
}

void KeyFocus::OnDisable() {
    // A press cut short by the screen going (its own click closing it) never clicks again,
    // but its target is let go of, so nothing stays sunk.
    std::erase(Answering(), this);
    if (pressed_) Release(false);
    HideRing();
    if (holding_) {
        Input::ReleaseKeys();
        holding_ = false;
    }
}

SceneObject* KeyFocus::Neighbour(SceneObject& from, Vector2 direction) const {
    const Rectangle origin = Area(from);
    SceneObject* best = nullptr;
    bool bestInLine = false;
    float bestScore = 0.0f;
    for (const Ref<SceneObject>& target : targets) {
        SceneObject* object = target.Get();
        if (object == &from || !Live(object)) continue;
        const Rectangle area = Area(*object);
        const Vector2 offset = area.Center() - origin.Center();
        const float along = offset.x * direction.x + offset.y * direction.y;
        const float across = std::fabs(offset.x * direction.y - offset.y * direction.x);
        if (along < 1.0f) continue;
        // In line: it shares some of the band the focused one spans across the way pressed.
        // The nearest in line wins (so a row between is never skipped); failing that, the
        // nearest and most in line within 60 degrees or so.
        const bool inLine = direction.x != 0.0f
                                ? Overlap(origin.y, origin.height, area.y, area.height)
                                : Overlap(origin.x, origin.width, area.x, area.width);
        if (!inLine && across > 2.0f * along) continue;
        const float score = inLine ? along : along + 2.0f * across;
        // A tie (a button straight between two) goes to the earlier target.
        const bool better = best == nullptr || (inLine && !bestInLine) ||
                            (inLine == bestInLine && score < bestScore - 0.5f);
        if (better) {
            best = object;
            bestInLine = inLine;
            bestScore = score;
        }
    }
    return best;
}

void KeyFocus::OnUpdate() {
    SceneObject* focused = Focused();
    if (focused == nullptr) focused_ = focused = FirstLive();
    if (!OnTop()) {
        // Under another screen: its keys are the top one's, and a press under way here ends
        // without a click.
        if (pressed_) Release(false);
        HideRing();
        return;
    }
    const bool wasShown = shown_;
    shown_ = Input::UsingKeys();

    for (const Move& move : kMoves) {
        if (!Input::GetKeyDown(move.key)) continue;
        Input::ConsumeKey(move.key);
        // The first arrow after the pointer only shows where the focus is.
        if (!wasShown || focused == nullptr) continue;
        if (SceneObject* next = Neighbour(*focused, move.direction)) {
            Focus(next);
            focused = next;
        }
    }
    for (KeyCode key : kPressKeys) {
        SceneObject* target = focused;
        if (key == KeyCode::Escape) {
            target = cancel.Get();
            if (!Live(target)) continue;
        }
        const bool down = Input::GetKeyDown(key);
        const bool up = Input::GetKeyUp(key);
        if (!down && !up) continue;
        Input::ConsumeKey(key);
        if (down && !pressed_ && target != nullptr) {
            pressKey_ = key;
            Press(*target);
        }
        if (up && pressed_ && pressKey_ == key) Release(true);
        // The click may have closed this screen.
        if (!IsActiveAndEnabled()) return;
        focused = Focused();
    }
    PlaceRing();
}

void KeyFocus::Press(SceneObject& target) {
    pressed_ = &target;
    event_ = {};
    event_.position = event_.pressPosition = Centre(target);
    event_.pointerPress = pressed_;
    event_.pointerCurrent = pressed_;
    event_.clickCount = 1;
    Deliver(pressed_, kDown);
}

void KeyFocus::Release(bool click) {
    Ref<SceneObject> pressed = pressed_;
    pressed_.Reset();
    Deliver(pressed, kUp);
    if (click && Live(pressed.Get())) Deliver(pressed, kClick);
}

void KeyFocus::Deliver(const Ref<SceneObject>& target, int hook) {
    UISystem::DeliverHook(target,
                          hook == kDown ? UISystem::Hook::Down
                          : hook == kUp ? UISystem::Hook::Up
                                        : UISystem::Hook::Click,
                          event_);
}

void KeyFocus::PlaceRing() {
    SceneObject* focused = Focused();
    const RectTransform* target =
        focused != nullptr ? focused->GetComponent<RectTransform>() : nullptr;
    if (!shown_ || target == nullptr || focused->Parent() == nullptr) {
        HideRing();
        return;
    }
    SceneObject* parent = focused->Parent();
    SceneObject* ring = ring_.Get();
    if (ring == nullptr || ring->IsDestroyPending()) {
        ring = &GetSceneObject().GetScene().CreateObject("Focus Ring", parent);
        ring->AddComponent<RectTransform>();
        auto& image = ring->AddComponent<Image>();
        image.sprite = SpriteLibrary::RoundedRect();
        image.type = ImageType::Sliced;
        image.raycastTarget = false;
        ring_ = ring;
    } else if (ring->Parent() != parent) {
        ring->SetParent(parent, false);
    }
    // Just before the target among its siblings: drawn under it, so only the margin shows.
    const int at = focused->SiblingIndex();
    const int mine = ring->SiblingIndex();
    if (mine != at - 1) ring->SetSiblingIndex(mine < at ? at - 1 : at);

    auto* rect = ring->GetComponent<RectTransform>();
    rect->anchorMin = target->anchorMin;
    rect->anchorMax = target->anchorMax;
    rect->pivot = target->pivot;
    rect->SetAnchoredPosition(target->AnchoredPosition());
    rect->sizeDelta = {target->sizeDelta.x + 2.0f * ringMargin,
                       target->sizeDelta.y + 2.0f * ringMargin};
    ring->GetComponent<Image>()->color = ringColor;
    if (!ring->ActiveSelf()) ring->SetActive(true);
}

void KeyFocus::HideRing() {
    SceneObject* ring = ring_.Get();
    if (ring != nullptr && !ring->IsDestroyPending() && ring->ActiveSelf()) ring->SetActive(false);
}

}  // namespace engine
