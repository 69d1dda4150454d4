#pragma once

#include <utility>

#include "engine/tween/Tween.h"

namespace engine {

class Object;

/// A timeline of tweens, intervals and callbacks, played as one tween. Added tweens belong to
/// the sequence from then on: they play at their place on its timeline, with its time scale
/// mode, and end with it. Build it before its first frame; once it runs, additions are
/// refused with a warning.
class Sequence {
public:
    Sequence() = default;

    /// Adds `tween` at the end of the timeline.
    Sequence& Append(Tween tween);
    /// Adds `tween` to start with the last appended one.
    Sequence& Join(Tween tween);
    /// Adds `tween` at `seconds` from the start of the timeline.
    Sequence& Insert(float seconds, Tween tween);
    /// Adds a pause at the end of the timeline.
    Sequence& AppendInterval(float seconds);
    /// Runs `callable` when playback passes the current end of the timeline (going forward).
    template <class F>
    Sequence& AppendCallback(F&& callable) {
        return AddCallback(TweenCallback(std::forward<F>(callable)), nullptr);
    }
    /// The same, removed when `owner` is destroyed.
    template <class F>
    Sequence& AppendCallback(Object& owner, F&& callable) {
        return AddCallback(TweenCallback(std::forward<F>(callable)), &owner);
    }
    /// Like a tween's settings; the sequence's own completion runs after all of its parts.
    Sequence& SetLoops(int count, LoopType type = LoopType::Restart);
    Sequence& SetUpdate(bool realTime);
    Sequence& SetDelay(float seconds);
    template <class F>
    Sequence& OnComplete(F&& callable) {
        handle_.OnComplete(std::forward<F>(callable));
        return *this;
    }
    template <class F>
    Sequence& OnComplete(Object& owner, F&& callable) {
        handle_.OnComplete(owner, std::forward<F>(callable));
        return *this;
    }
    /// Binds the sequence to an object: a destroyed target ends it, KillTarget reaches it.
    Sequence& SetTarget(Object& target);

    bool IsActive() const { return handle_.IsActive(); }
    void Kill(bool complete = false) { handle_.Kill(complete); }
    /// The sequence as a tween: to nest it in another sequence, or kill it.
    Tween AsTween() const { return handle_; }
    operator Tween() const { return handle_; }

private:
    friend class TweenManager;

    explicit Sequence(Tween handle) : handle_(handle) {}
    Sequence& AddCallback(TweenCallback callback, Object* owner);

    Tween handle_;
};

}  // namespace engine
