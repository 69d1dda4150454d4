#pragma once

#include <cstdint>

namespace engine {

/// Identifies a live engine object: a slot in the registry plus the slot's generation when
/// the object took it. Generation 0 never names a live object, so a default id is empty.
struct ObjectId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    constexpr bool operator==(const ObjectId&) const = default;
};

}  // namespace engine
