#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace VT::LIBRARY {

/// A first-in first-out queue of scene objects on a ring buffer: once it has held its largest
/// number of objects, pushing and popping allocate nothing (a std::deque would allocate as
/// its blocks come and go).
class VObjectQueue {
public:
    std::size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }

    /// Puts `object` at the tail.
    void Enqueue(engine::SceneObject& object) {
        if (count_ == slots_.size()) Grow();
        slots_[(head_ + count_) % slots_.size()] = engine::Ref<engine::SceneObject>(object);
        ++count_;
    }
    /// Takes the object at the head; the queue must not be empty. Null when that object has
    /// been destroyed since it was queued.
    engine::SceneObject* Dequeue() {
        engine::SceneObject* object = slots_[head_].Get();
        slots_[head_].Reset();
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return object;
    }
    /// The object at position `index` from the head (0: the next one out), or null.
    engine::SceneObject* At(std::size_t index) const {
        return slots_[(head_ + index) % slots_.size()].Get();
    }
    /// Empties the queue, keeping its room.
    void Clear() {
        for (auto& slot : slots_)
            slot.Reset();
        head_ = 0;
        count_ = 0;
    }

private:
    void Grow() {
        std::vector<engine::Ref<engine::SceneObject>> grown(slots_.empty() ? 8 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i)
            grown[i] = slots_[(head_ + i) % slots_.size()];
        slots_.swap(grown);
        head_ = 0;
    }

    std::vector<engine::Ref<engine::SceneObject>> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace VT::LIBRARY
