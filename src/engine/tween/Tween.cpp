/*
 * Implements the handle as a thin layer over the current engine's TweenManager: each call finds
 * the slot again by index and generation, and nothing is cached between calls. The setters go
 * through Editable, which gives nullptr when no engine exists or the tween has ended, so a whole
 * chain of settings can run on a stale handle.
 */
#include "engine/tween/Tween.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/tween/TweenManager.h"
#include "engine/tween/TweenSlot.h"

namespace engine {

bool Tween::IsActive() const {
    return Engine::Exists() && Engine::Current().Tweens().IsActive(*this);
}

Tween& Tween::SetEase(Ease ease) {
    if (auto* slot = TweenManager::Editable(*this)) slot->ease = ease;
    return *this;
}

Tween& Tween::SetLoops(int count, LoopType type) {
    if (auto* slot = TweenManager::Editable(*this)) {
        // Leaves either -1 or a count of at least 1, which the manager's length sums rely on: 0
        // becomes 1 and -5 becomes -1.
        slot->loops = count == 0 ? 1 : std::max(count, -1);
        slot->loopType = type;
    }
    return *this;
}

Tween& Tween::SetUpdate(bool realTime) {
    if (auto* slot = TweenManager::Editable(*this)) slot->realTime = realTime;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    // A negative delay counts as none.
    if (auto* slot = TweenManager::Editable(*this)) slot->delay = std::max(seconds, 0.0f);
    return *this;
}

Tween& Tween::From() {
    if (auto* slot = TweenManager::Editable(*this)) slot->from = true;
    return *this;
}

Tween& Tween::SetRelative(bool relative) {
    if (auto* slot = TweenManager::Editable(*this)) slot->relative = relative;
    return *this;
}

Tween& Tween::SetCompletion(TweenCallback callback, Object* owner) {
    if (auto* slot = TweenManager::Editable(*this))
        TweenManager::SetCompletion(*slot, callback, owner);
    return *this;
}

bool Tween::HasCompletion() const {
    if (!Engine::Exists()) return false;
    const TweenManager& manager = Engine::Current().Tweens();
    const TweenManager::Slot* slot = manager.Find(*this);
    return slot != nullptr && static_cast<bool>(slot->onComplete);
}

void Tween::Kill(bool complete) {
    if (Engine::Exists()) Engine::Current().Tweens().Kill(*this, complete);
}

}  // namespace engine
