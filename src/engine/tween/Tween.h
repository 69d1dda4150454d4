#pragma once

#include <cstdint>
#include <utility>

#include "engine/tween/Ease.h"
#include "engine/tween/LoopType.h"
#include "engine/tween/TweenCallbacks.h"

namespace engine {

class Object;
class Sequence;
class TweenManager;

/// Names one tween (or sequence) of the engine's TweenManager: a slot and the generation the
/// slot had when the tween took it, so the handle reads as dead once the tween ended, even
/// after its slot is reused. Settings chain; on a dead handle they do nothing. Set them before
/// the tween's first frame (and before adding it to a sequence).
class Tween {
public:
    Tween() = default;

    /// True from creation until the tween completes, is killed, or loses its target.
    bool IsActive() const;
    /// The curve of each loop; without one the manager's default ease (OutQuad) applies.
    Tween& SetEase(Ease ease);
    /// Plays `count` loops (-1: endlessly; 0 counts as 1).
    Tween& SetLoops(int count, LoopType type = LoopType::Restart);
    /// Real-time tweens advance by real time, ignoring the time scale.
    Tween& SetUpdate(bool realTime);
    /// Seconds to wait before the start, when the start value is read.
    Tween& SetDelay(float seconds);
    /// Plays backwards: from the given value to the value the target had at the start.
    Tween& From();
    /// The given value is an offset from the start value rather than an absolute value.
    Tween& SetRelative(bool relative = true);
    /// Runs once, after the last loop's end value is set (never for endless loops, unless the
    /// tween is killed with complete = true). Captures must fit TweenCallback.
    template <class F>
    Tween& OnComplete(F&& callable) {
        return SetCompletion(TweenCallback(std::forward<F>(callable)), nullptr);
    }
    /// The same, owned by `owner`: its destruction removes the completion, so the callable
    /// may use `owner` directly.
    template <class F>
    Tween& OnComplete(Object& owner, F&& callable) {
        return SetCompletion(TweenCallback(std::forward<F>(callable)), &owner);
    }
    /// Whether a completion is set and still there (an owned one leaves with its owner).
    bool HasCompletion() const;
    /// Ends the tween; with `complete`, first jumps to the end value and runs the completion.
    void Kill(bool complete = false);

    constexpr bool operator==(const Tween&) const = default;

private:
    friend class Sequence;
    friend class TweenManager;

    constexpr Tween(std::uint32_t index, std::uint32_t generation)
        : index_(index), generation_(generation) {}
    Tween& SetCompletion(TweenCallback callback, Object* owner);

    std::uint32_t index_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace engine
