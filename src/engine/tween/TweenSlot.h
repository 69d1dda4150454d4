#pragma once

#include <cstdint>

#include "engine/core/ListenerLink.h"
#include "engine/core/ObjectId.h"
#include "engine/tween/Oscillation.h"
#include "engine/tween/TweenCallbacks.h"
#include "engine/tween/TweenManager.h"

namespace engine {

/// One pooled tween, sequence or sequence callback. Inside the tween module only.
struct TweenManager::Slot {
    std::uint32_t generation = 0;
    State state = State::Free;
    Kind kind = Kind::Value;
    Ease ease = Ease::OutQuad;
    LoopType loopType = LoopType::Restart;
    bool started = false;
    bool realTime = false;
    bool from = false;
    bool relative = false;
    bool hasTarget = false;
    bool completing = false;
    int loops = 1;
    float duration = 0.0f;
    float delay = 0.0f;
    double time = 0.0;
    ObjectId target;
    TweenGetter getter;
    TweenSetter setter;
    TweenCallback onComplete;
    // Linked to the completion's owner when it names one: the owner's destruction clears
    // onComplete. A reset (slot = Slot{}) unlinks it.
    ListenerLink completionOwner;
    TweenValue given;
    TweenValue start;
    TweenValue end;
    ShakeSettings shake;
    float elasticity = 1.0f;
    // The sequence tree, as links between slots: no per-sequence storage.
    std::uint32_t parent = kNone;
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t nextSibling = kNone;
    std::uint32_t previousSibling = kNone;
    std::uint32_t nextFree = kNone;
    // A sequence's timeline length, and where a part sits on its sequence's timeline.
    double length = 0.0;
    double insertTime = 0.0;
    double lastAppendTime = 0.0;
    double position = -1.0;
    int loop = 0;
    TweenWatcher* watchers = nullptr;
};

inline TweenManager::Slot& TweenManager::At(std::uint32_t index) {
    return chunks_[index >> kChunkBits][index & (kChunkSize - 1)];
}

inline const TweenManager::Slot& TweenManager::At(std::uint32_t index) const {
    return chunks_[index >> kChunkBits][index & (kChunkSize - 1)];
}

}  // namespace engine
