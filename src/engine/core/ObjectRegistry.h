#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/ObjectId.h"

namespace engine {

class Object;

/// Maps ids to live objects. A slot's generation moves on when its object goes, so an old id
/// resolves to nothing instead of to whatever reuses the slot.
class ObjectRegistry {
public:
    static ObjectId Register(Object* object);
    static void Unregister(ObjectId id);
    /// The live object `id` names, or nullptr.
    static Object* Resolve(ObjectId id) {
        auto& slots = Slots();
        if (id.index >= slots.size()) return nullptr;
        const Slot& slot = slots[id.index];
        return slot.generation == id.generation ? slot.object : nullptr;
    }
    static std::size_t LiveCount();

private:
    struct Slot {
        Object* object = nullptr;
        std::uint32_t generation = 1;
    };
    static std::vector<Slot>& Slots();
};

}  // namespace engine
