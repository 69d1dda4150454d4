/*
 * Turns queued input events into the state that game code polls for one frame. The Feed* calls
 * only pack their arguments into an Event and queue it; nothing changes until BeginFrame clears
 * the last frame's edges, ages the touches and runs the queue through Apply in feeding order.
 * Apply logs the events a recording keeps, then hands each to the handler that updates buttons,
 * keys or touches. Handlers ignore repeats of a state already held, so edges mark real changes
 * only. All state is static and shared, and lasts until Reset.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
bool Has(const std::vector<std::int32_t>& keys, KeyCode key) {
    return std::find(keys.begin(), keys.end(), static_cast<std::int32_t>(key)) != keys.end();
}
// The 3 must match kButtons, the size of the button arrays; getters test this first, so a bad
// index reads as false.
bool ValidButton(int button) {
    return button >= 0 && button < 3;
}
}  // namespace

bool Input::GetMouseButton(int button) {
    return ValidButton(button) && buttons_[button];
}
bool Input::GetMouseButtonDown(int button) {
    return ValidButton(button) && buttonsDown_[button];
}
bool Input::GetMouseButtonUp(int button) {
    return ValidButton(button) && buttonsUp_[button];
}

bool Input::GetKey(KeyCode key) {
    return Has(keys_, key);
}
bool Input::GetKeyDown(KeyCode key) {
    return Has(keysDown_, key);
}
bool Input::GetKeyUp(KeyCode key) {
    return Has(keysUp_, key);
}

void Input::ConsumeKey(KeyCode key) {
    // Only the edges go: the key stays in keys_, so a further down event while it is held makes no
    // new edge, and letting go later still gives GetKeyUp.
    std::erase(keysDown_, static_cast<std::int32_t>(key));
    std::erase(keysUp_, static_cast<std::int32_t>(key));
}

float Input::GetAxis(std::string_view name) {
    return name == "Mouse ScrollWheel" ? scroll_ : 0.0f;
}

void Input::Queue(const Event& event) {
    // Reserved once, so steady play does not allocate here.
    if (queued_.capacity() == 0) queued_.reserve(256);
    queued_.push_back(event);
    // Positions on a 1/256 px grid: flipping them between top-left and bottom-left origins is
    // then exact, so a recorded run replays the very same positions.
    Vector2& at = queued_.back().position;
    // For example, x = 10.3 becomes 2636.8, rounds to 2637 and is stored as 10.30078125.
    at = {std::round(at.x * 256.0f) / 256.0f, std::round(at.y * 256.0f) / 256.0f};
}

void Input::Apply(const Event& event) {
    switch (event.kind) {
        case EventKind::PointerMove:
            framePointer_.push_back({PointerRecord::Kind::Move, event.position});
            frameRecord_.push_back({InputRecord::Kind::PointerMove, event.position, KeyCode::None});
            ApplyPointerMove(event.position);
            break;
        case EventKind::PointerButton:
            // Other buttons take effect too but are not recorded.
            if (event.code == 0) {
                framePointer_.push_back(
                    {event.down ? PointerRecord::Kind::Down : PointerRecord::Kind::Up,
                     event.position});
                frameRecord_.push_back(
                    {event.down ? InputRecord::Kind::PointerDown : InputRecord::Kind::PointerUp,
                     event.position, KeyCode::None});
            }
            ApplyPointerButton(event.code, event.down, event.position);
            break;
        case EventKind::PointerCancel:
            // Nothing to end when no press is under way: a cancel then is no event at all.
            if (!buttons_[0]) break;
            framePointer_.push_back({PointerRecord::Kind::Cancel, event.position});
            frameRecord_.push_back(
                {InputRecord::Kind::PointerCancel, event.position, KeyCode::None});
            // Goes the way of a release, so GetMouseButtonUp(0) is true and the touch reads Ended;
            // only the Cancel records tell the two apart.
            ApplyPointerButton(0, false, event.position);
            break;
        case EventKind::Key:
            frameRecord_.push_back(
                {event.down ? InputRecord::Kind::KeyDown : InputRecord::Kind::KeyUp,
                 {},
                 static_cast<KeyCode>(event.code)});
            ApplyKey(static_cast<KeyCode>(event.code), event.down);
            break;
        case EventKind::Scroll:
            // Wheel events in one frame add up: 1, 1 and -0.5 give 1.5.
            scroll_ += event.amount;
            break;
        case EventKind::Finger:
            SetTouch(event.code, event.phase, event.position);
            break;
        case EventKind::ControllerRemoved:
            frameRecord_.push_back({InputRecord::Kind::ControllerRemoved, {}, KeyCode::None});
            controllerRemoved_ = true;
            break;
    }
}

void Input::BeginFrame() {
    buttonsDown_ = {};
    buttonsUp_ = {};
    keysDown_.clear();
    keysUp_.clear();
    scroll_ = 0.0f;
    controllerRemoved_ = false;
    // Must come before the loop below, which would overwrite the ended phases with Stationary and
    // keep those touches forever.
    std::erase_if(touches_, [](const Touch& touch) {
        return touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
    });
    for (Touch& touch : touches_) {
        touch.phase = TouchPhase::Stationary;
        touch.deltaPosition = {};
    }
    if (framePointer_.capacity() == 0) framePointer_.reserve(256);
    framePointer_.clear();
    if (frameRecord_.capacity() == 0) frameRecord_.reserve(256);
    frameRecord_.clear();
    // Nothing under Apply may call a Feed* method: adding to queued_ could move its storage during
    // this loop.
    for (const Event& event : queued_)
        Apply(event);
    queued_.clear();
}

// The pointer holds only until touches_ next gains or loses an element.
Touch* Input::FindTouch(int fingerId) {
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [fingerId](const Touch& touch) { return touch.fingerId == fingerId; });
    return it == touches_.end() ? nullptr : &*it;
}

void Input::SetTouch(int fingerId, TouchPhase phase, Vector2 position) {
    Touch* touch = FindTouch(fingerId);
    if (touch == nullptr) {
        // An unknown finger is added whatever its phase, with no movement yet, since there is no
        // earlier position to measure from.
        Touch fresh{fingerId, position, {}, phase};
        // The mouse is always the first finger.
        touches_.insert(fingerId == kMouseFinger ? touches_.begin() : touches_.end(), fresh);
        return;
    }
    // Adds up over the frame: moves from x = 10 to 14 and then 11 give 4 - 3 = 1.
    touch->deltaPosition += position - touch->position;
    touch->position = position;
    // Within one frame a touch that began stays Began and one that ended stays Ended.
    if (phase == TouchPhase::Began || phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
        // The latest of these wins, so a finger that lands and lifts within one frame reads Ended.
        touch->phase = phase;
    } else if (touch->phase == TouchPhase::Stationary) {
        touch->phase = phase;
    }
}

void Input::FeedPointerMove(Vector2 position) {
    // The fields are kind, code, down, phase, position and amount. Apply reads phase only for
    // Finger events, so here it is a filler.
    Queue({EventKind::PointerMove, 0, false, TouchPhase::Moved, position, 0.0f});
}

void Input::FeedPointerButton(int button, bool down, Vector2 position) {
    Queue({EventKind::PointerButton, button, down, TouchPhase::Began, position, 0.0f});
}

void Input::FeedPointerCancel(Vector2 position) {
    Queue({EventKind::PointerCancel, 0, false, TouchPhase::Canceled, position, 0.0f});
}

void Input::FeedKey(KeyCode key, bool down) {
    Queue({EventKind::Key, static_cast<int>(key), down, TouchPhase::Began, {}, 0.0f});
}

void Input::FeedScroll(float amount) {
    Queue({EventKind::Scroll, 0, false, TouchPhase::Began, {}, amount});
}

void Input::FeedControllerRemoved() {
    Queue({EventKind::ControllerRemoved, 0, false, TouchPhase::Began, {}, 0.0f});
}

void Input::FeedFinger(int fingerId, TouchPhase phase, Vector2 position) {
    Queue({EventKind::Finger, fingerId, false, phase, position, 0.0f});
}

void Input::ApplyPointerMove(Vector2 position) {
    if (secondFingerDown_) {
        // Needs the old mousePosition_, so it runs before the update below. Pressed at x = 100 and
        // dragged to 130, the step is 30 and the second finger goes to 70: the midpoint stays at
        // 100. With Left Shift it goes to 130 as well, keeping the gap.
        Vector2 step = position - mousePosition_;
        secondFinger_ += GetKey(KeyCode::LeftShift) ? step : -step;
        SetTouch(kSecondFinger, TouchPhase::Moved, secondFinger_);
    }
    mousePosition_ = position;
    if (buttons_[0]) SetTouch(kMouseFinger, TouchPhase::Moved, position);
}

void Input::PressSecondFinger() {
    // Key repeats also arrive here; without this they would put the finger back on the pointer in
    // mid-gesture.
    if (secondFingerDown_) return;
    secondFingerDown_ = true;
    secondFinger_ = mousePosition_;
    SetTouch(kSecondFinger, TouchPhase::Began, secondFinger_);
}

void Input::LiftSecondFinger() {
    if (!secondFingerDown_) return;
    secondFingerDown_ = false;
    SetTouch(kSecondFinger, TouchPhase::Ended, secondFinger_);
}

void Input::ApplyPointerButton(int button, bool down, Vector2 position) {
    if (!ValidButton(button)) return;
    // Set before the repeat check, so even a repeated press moves the pointer, and before
    // PressSecondFinger, which starts from it.
    mousePosition_ = position;
    if (buttons_[button] == down) return;
    buttons_[button] = down;
    if (down) usingKeys_ = false;
    (down ? buttonsDown_ : buttonsUp_)[button] = true;
    if (button != 0) return;
    SetTouch(kMouseFinger, down ? TouchPhase::Began : TouchPhase::Ended, position);
    if (!down) {
        LiftSecondFinger();
    } else if (secondFingerKey_ != KeyCode::None && GetKey(secondFingerKey_)) {
        PressSecondFinger();
    }
}

void Input::ApplyKey(KeyCode key, bool down) {
    auto code = static_cast<std::int32_t>(key);
    // Read before the lists change. A press and release in one frame leave both edges set while
    // GetKey is false.
    bool held = Has(keys_, key);
    if (down && !held) {
        keys_.push_back(code);
        keysDown_.push_back(code);
        usingKeys_ = true;
    } else if (!down && held) {
        std::erase(keys_, code);
        keysUp_.push_back(code);
    }
    // The None test keeps the gesture off when no key is set, even if an event carries
    // KeyCode::None.
    if (key == KeyCode::None || key != secondFingerKey_) return;
    if (!down) {
        LiftSecondFinger();
    } else if (buttons_[0]) {
        PressSecondFinger();
    }
}

void Input::Reset() {
    mousePosition_ = {};
    buttons_ = {};
    buttonsDown_ = {};
    buttonsUp_ = {};
    keys_.clear();
    keysDown_.clear();
    keysUp_.clear();
    scroll_ = 0.0f;
    touches_.clear();
    // Events fed but not yet applied are dropped, so the next BeginFrame does not see them.
    queued_.clear();
    framePointer_.clear();
    frameRecord_.clear();
    controllerRemoved_ = false;
    usingKeys_ = false;
    keyTakers_ = 0;
    secondFingerKey_ = kDefaultSecondFingerKey;
    secondFingerDown_ = false;
    secondFinger_ = {};
}

}  // namespace engine
