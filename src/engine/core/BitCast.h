#pragma once

#include <type_traits>

namespace engine {

/// The bits of `from` read as a `To` of the same size: std::bit_cast, which libc++ before 14
/// lacks; both our compilers have the builtin behind it.
template <typename To, typename From>
constexpr To BitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "BitCast needs types of the same size");
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>,
                  "BitCast copies bits: both types must be trivially copyable");
    return __builtin_bit_cast(To, from);
}

}  // namespace engine
