/*
 * Builds a timeline by passing additions to the engine's tween manager, under the handle this
 * object holds. Loops, delay and time mode go through that handle like any tween's settings. The
 * builder methods return the sequence itself, so calls can be chained.
 */
#include "engine/tween/Sequence.h"

#include "engine/core/Engine.h"
#include "engine/tween/TweenManager.h"
#include "engine/tween/TweenSlot.h"

namespace engine {

namespace {
// Null when no engine exists; additions are then skipped and the chain carries on.
TweenManager* Manager() {
    return Engine::Exists() ? &Engine::Current().Tweens() : nullptr;
}
}  // namespace

Sequence& Sequence::Append(Tween tween) {
    if (TweenManager* manager = Manager())
        manager->AddToSequence(handle_, tween, TweenManager::Placement::Append, 0.0);
    return *this;
}

Sequence& Sequence::Join(Tween tween) {
    if (TweenManager* manager = Manager())
        manager->AddToSequence(handle_, tween, TweenManager::Placement::Join, 0.0);
    return *this;
}

Sequence& Sequence::Insert(float seconds, Tween tween) {
    if (TweenManager* manager = Manager())
        manager->AddToSequence(handle_, tween, TweenManager::Placement::Insert, seconds);
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    if (TweenManager* manager = Manager()) manager->AddInterval(handle_, seconds);
    return *this;
}

Sequence& Sequence::AddCallback(TweenCallback callback, Object* owner) {
    if (TweenManager* manager = Manager()) manager->AddCallback(handle_, callback, owner);
    return *this;
}

Sequence& Sequence::SetLoops(int count, LoopType type) {
    handle_.SetLoops(count, type);
    return *this;
}

Sequence& Sequence::SetUpdate(bool realTime) {
    handle_.SetUpdate(realTime);
    return *this;
}

Sequence& Sequence::SetDelay(float seconds) {
    handle_.SetDelay(seconds);
    return *this;
}

// Keeps the target's id rather than its address, so the slot holds no pointer to the object.
// Nothing changes when the handle yields no editable slot.
Sequence& Sequence::SetTarget(Object& target) {
    if (auto* slot = TweenManager::Editable(handle_)) {
        slot->hasTarget = true;
        slot->target = target.Id();
    }
    return *this;
}

}  // namespace engine
