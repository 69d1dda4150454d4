#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Vector2.h"
#include "engine/input/InputRecord.h"
#include "engine/input/KeyCode.h"
#include "engine/input/PointerRecord.h"
#include "engine/input/Touch.h"

namespace engine {

/// What the player is doing this frame. Positions are screen pixels of the 1080x1920 portrait
/// view, origin at the bottom-left, y up; the window backend maps its letterboxed window onto
/// that. Backends (and tests, and replays) feed it through the Feed* calls at any time; what
/// was fed shows from the next BeginFrame, which the engine calls once at the start of each
/// frame's input stage, right after the platform's events are read. So a press fed between
/// two frames is seen, edges included, by the whole of the next frame.
///
/// Game controllers arrive as keys: the window backend turns them into the KeyCodes below,
/// so widgets, play, recordings and replays see keys only.
///   d-pad, or the left stick past its dead zone  -> UpArrow DownArrow LeftArrow RightArrow
///     (the stick counts as four-way: only its stronger axis presses; it presses at half
///     travel and lets go below 35 %, so a resting stick never chatters)
///   A -> Return    B -> Escape    Start -> Escape    either shoulder -> LeftShift
/// A key held by two things (a keyboard arrow and the d-pad, or B and Start) goes up only
/// when both have let go. A controller unplugged lets go of what it held and is reported
/// once (ControllerRemovedThisFrame).
class Input {
public:
    /// The pointer (the mouse, or the first finger).
    static Vector2 MousePosition() { return mousePosition_; }
    /// 0 is the primary button (or a finger).
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    /// Fingers on the screen; the mouse counts as one finger while its primary button is held.
    static int TouchCount() { return static_cast<int>(touches_.size()); }
    static Touch GetTouch(int index) { return touches_.at(static_cast<std::size_t>(index)); }

    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);

    /// A layer over the game that answers keys itself (a popup's key focus, the first-run
    /// guide, a full-screen ad, the leaderboard) holds them while it is up, and code that plays
    /// with keys leaves them alone while KeysTaken(). Each TakeKeys is matched by a ReleaseKeys.
    static void TakeKeys() { ++keyTakers_; }
    static void ReleaseKeys() {
        if (keyTakers_ > 0) --keyTakers_;
    }
    static bool KeysTaken() { return keyTakers_ > 0; }
    /// Whoever answers a key's press or release this frame ends it here, so nothing reading
    /// after it in the frame acts on it too: GetKeyDown and GetKeyUp are false for `key` until
    /// the next frame. GetKey is left as it is.
    static void ConsumeKey(KeyCode key);
    /// The player's latest press was a key, not the pointer or a finger: key focus is shown
    /// only then, so a pointer player never sees it.
    static bool UsingKeys() { return usingKeys_; }

    /// A named axis: "Mouse ScrollWheel" gives the wheel's movement this frame (up positive).
    /// Unknown names give 0.
    static float GetAxis(std::string_view name);

    /// The primary pointer's events that took effect at the start of this frame, in order
    /// (presses and releases of button 0 and moves): what a recording of the frame keeps.
    static const std::vector<PointerRecord>& PointerEventsThisFrame() { return framePointer_; }
    /// Everything a recording keeps of this frame, in the order it took effect: the primary
    /// pointer's events, every key event and controller removals. Fed back in that order, it
    /// gives the same frame.
    static const std::vector<InputRecord>& RecordedEventsThisFrame() { return frameRecord_; }
    /// A game controller went away at the start of this frame.
    static bool ControllerRemovedThisFrame() { return controllerRemoved_; }

    /// Starts a frame: edges of the last frame end, touches that ended are dropped, then the
    /// events fed since the last call take effect in order.
    static void BeginFrame();
    static void FeedPointerMove(Vector2 position);
    static void FeedPointerButton(int button, bool down, Vector2 position);
    /// The primary pointer's press ends without a release: what it pressed hears it ended but
    /// is not clicked, and a drag under way is given up (a second finger came down on it).
    static void FeedPointerCancel(Vector2 position);
    static void FeedKey(KeyCode key, bool down);
    static void FeedScroll(float amount);
    /// A game controller was unplugged (its keys are let go of separately, before this).
    static void FeedControllerRemoved();
    /// A finger other than the mouse (multi-touch, or a simulated second finger).
    static void FeedFinger(int fingerId, TouchPhase phase, Vector2 position);
    /// Back to a fresh start, the second-finger key included.
    static void Reset();

    /// Lets a mouse try two-finger gestures. While `key` is held with the primary button down,
    /// a second touch (after the mouse's) mirrors the pointer around the midpoint of the two,
    /// which starts where the press or the key began: dragging away spreads the fingers,
    /// dragging back pinches. With Left Shift held too the second finger moves with the
    /// pointer instead, so both drag together. Releasing the button or the key lifts it.
    /// Left Ctrl by default (Alt-drag is often the window manager's); KeyCode::None turns
    /// it off.
    static void SetSecondFingerKey(KeyCode key) { secondFingerKey_ = key; }
    static KeyCode SecondFingerKey() { return secondFingerKey_; }

private:
    static constexpr int kButtons = 3;
    static constexpr int kMouseFinger = -1;
    static constexpr int kSecondFinger = -2;
    static constexpr KeyCode kDefaultSecondFingerKey = KeyCode::LeftControl;

    enum class EventKind {
        PointerMove,
        PointerButton,
        PointerCancel,
        Key,
        Scroll,
        Finger,
        ControllerRemoved
    };
    struct Event {
        EventKind kind;
        int code;  // button, key code or finger id
        bool down;
        TouchPhase phase;
        Vector2 position;
        float amount;
    };

    static void Queue(const Event& event);
    static void Apply(const Event& event);
    static void ApplyPointerMove(Vector2 position);
    static void ApplyPointerButton(int button, bool down, Vector2 position);
    static void ApplyKey(KeyCode key, bool down);
    static Touch* FindTouch(int fingerId);
    static void SetTouch(int fingerId, TouchPhase phase, Vector2 position);
    static void PressSecondFinger();
    static void LiftSecondFinger();

    static inline Vector2 mousePosition_;
    static inline std::array<bool, kButtons> buttons_{};
    static inline std::array<bool, kButtons> buttonsDown_{};
    static inline std::array<bool, kButtons> buttonsUp_{};
    static inline std::vector<std::int32_t> keys_;
    static inline std::vector<std::int32_t> keysDown_;
    static inline std::vector<std::int32_t> keysUp_;
    static inline float scroll_ = 0.0f;
    static inline std::vector<Touch> touches_;
    static inline std::vector<Event> queued_;
    static inline std::vector<PointerRecord> framePointer_;
    static inline std::vector<InputRecord> frameRecord_;
    static inline bool controllerRemoved_ = false;
    static inline int keyTakers_ = 0;
    static inline bool usingKeys_ = false;
    static inline KeyCode secondFingerKey_ = kDefaultSecondFingerKey;
    static inline bool secondFingerDown_ = false;
    static inline Vector2 secondFinger_;
};

}  // namespace engine
