#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

namespace VT::UTILS {

/// True for types whose value can be an empty reference; IsNull reads such a value through its
/// bool conversion. A type joins by adding its own `kIsNullable<...> = true` line, not by merely
/// having an `explicit operator bool`: plenty of value types (streams, engine::Template) have one
/// that means something else. A weak-reference type joins with:
///     template <class T> inline constexpr bool kIsNullable<engine::Ref<T>> = true;
template <class T>
inline constexpr bool kIsNullable =
    std::is_pointer_v<T> || std::is_member_pointer_v<T> || std::is_null_pointer_v<T>;
template <class T, class D>
inline constexpr bool kIsNullable<std::unique_ptr<T, D>> = true;
template <class T>
inline constexpr bool kIsNullable<std::shared_ptr<T>> = true;
template <class T>
inline constexpr bool kIsNullable<std::optional<T>> = true;

namespace detail {

/// Every container, adaptor and string type of the standard library answers `empty()`.
template <class T>
concept HasEmpty = requires(const T& x) {
    { x.empty() } -> std::convertible_to<bool>;
};

template <class T, class... Options>
concept OneOf = (std::same_as<T, Options> || ...);

/// A pointer to one of these is a C string, checked by its first character.
template <class T>
concept Character = (OneOf<std::remove_cv_t<T>, char, wchar_t, char8_t, char16_t, char32_t>);

template <class T>
concept NonCharacter = !Character<T>;

/// A pointer IsNullOrEmpty can look through: to a container, a C string or a C array.
template <class P>
concept CheckablePointer = std::is_pointer_v<P> &&
    (HasEmpty<std::remove_pointer_t<P>> || Character<std::remove_pointer_t<P>> ||
     std::is_array_v<std::remove_pointer_t<P>>);

}  // namespace detail

/// Null and emptiness checks. The trailing `debug` flag is accepted for call-site compatibility
/// and deliberately does nothing: these checks sit on hot paths and must never log.
class VCheckUtils {
public:
    VCheckUtils() = delete;

    /// True when `value` is an empty reference (null pointer, empty smart pointer, nullopt);
    /// always false for a value type, which cannot be empty.
    template <class T>
    static constexpr bool IsNull(const T& value, bool /*debug*/ = false) {
        if constexpr (kIsNullable<T>) {
            return !static_cast<bool>(value);
        } else {
            return false;
        }
    }

    /// True when the list, array, dictionary, queue or string has no elements (length 0).
    /// A string of blanks is not empty.
    template <detail::HasEmpty T>
    static constexpr bool IsNullOrEmpty(const T& items, bool /*debug*/ = false) {
        return items.empty();
    }

    /// A C array always has elements. Character arrays are excluded so that they, like string
    /// literals, decay to the C-string overload and are judged by their text.
    template <detail::NonCharacter T, std::size_t N>
    static constexpr bool IsNullOrEmpty(const T (&)[N], bool /*debug*/ = false) {
        return N == 0;
    }

    /// True when `items` is nullptr (absent) or points at something empty; a character pointer
    /// is a C string, empty when its first character is the terminator.
    template <detail::CheckablePointer P>
    static constexpr bool IsNullOrEmpty(P items, bool debug = false) {
        if (items == nullptr) return true;
        if constexpr (detail::Character<std::remove_pointer_t<P>>) {
            return *items == std::remove_cv_t<std::remove_pointer_t<P>>{};
        } else {
            return IsNullOrEmpty(*items, debug);
        }
    }
};

}  // namespace VT::UTILS
