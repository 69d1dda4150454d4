#pragma once

#include <string_view>

namespace sdk {

/// The display-name rule the game and the leaderboard server share: 1 to kMostNameCharacters
/// code points of valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
/// no C0 or C1 control characters, no space at either end. Each side words its own message.
enum class NameFault { None, Empty, TooLong, NotUtf8, ControlCharacter, EdgeSpace };
inline constexpr int kMostNameCharacters = 20;
NameFault CheckPlayerName(std::string_view name);

}  // namespace sdk
