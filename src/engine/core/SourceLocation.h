#pragma once

// Where a call was written, for a logger's default argument: `SourceLocation where =
// SourceLocation::current()` takes the caller's place. std::source_location where the standard
// library has it; otherwise (libc++ before 16) the same interface over the compiler's builtins,
// which name the innermost function only: inside a lambda that is its "operator()", not the
// function around it.

#if __has_include(<source_location>)

#include <source_location>

namespace engine {
using SourceLocation = std::source_location;
}  // namespace engine

#else

#include <cstdint>

namespace engine {

class SourceLocation {
public:
    /// Nothing known: empty names, line 0.
    constexpr SourceLocation() noexcept = default;

    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            int line = __builtin_LINE(),
                                            const char* function = __builtin_FUNCTION()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.line_ = static_cast<std::uint_least32_t>(line);
        where.function_ = function;
        return where;
    }

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
};

}  // namespace engine

#endif
