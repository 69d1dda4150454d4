/*
 * Hands out ids from a table of slots, reusing the last freed slot first. Registering takes a slot
 * at its current generation; unregistering empties it and raises the generation, so after slot 3
 * is freed at generation 1 its next object gets 3 with generation 2.
 */
#include "engine/core/ObjectRegistry.h"

#include <cassert>

namespace engine {

namespace {
std::vector<std::uint32_t>& FreeSlots() {
    static std::vector<std::uint32_t> free;
    return free;
}
std::size_t& Live() {
    static std::size_t live = 0;
    return live;
}
}  // namespace

std::vector<ObjectRegistry::Slot>& ObjectRegistry::Slots() {
    // Slot 0 stays unused so that a zeroed id is always empty.
    static std::vector<Slot> slots(1, Slot{nullptr, 0});
    return slots;
}

ObjectId ObjectRegistry::Register(Object* object) {
    auto& slots = Slots();
    auto& free = FreeSlots();
    std::uint32_t index;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots.size());
        slots.push_back({});
    }
    slots[index].object = object;
    ++Live();
    return {index, slots[index].generation};
}

void ObjectRegistry::Unregister(ObjectId id) {
    auto& slots = Slots();
    // Freeing an id twice would list its slot twice, and two objects would then share it.
    assert(Resolve(id) != nullptr);
    Slot& slot = slots[id.index];
    slot.object = nullptr;
    // Skip 0 on wrap-around: it is the empty generation.
    if (++slot.generation == 0) slot.generation = 1;
    FreeSlots().push_back(id.index);
    --Live();
}

std::size_t ObjectRegistry::LiveCount() {
    return Live();
}

}  // namespace engine
