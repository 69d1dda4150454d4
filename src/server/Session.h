#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

/// A session: one game on the board, on a seed the server drew, bound to one player. The token
/// carries all of it under the server's signature, so nothing is kept until a run uses it.
struct Session {
    std::string token;  // at most kMostSessionChars of [0-9A-Za-z._-]
    std::uint32_t seed = 0;
    std::int64_t issuedMs = 0;  // Unix ms
    std::int64_t expiresMs = 0;
};

inline constexpr std::size_t kMostSessionChars = 128;
/// Long enough for games played offline to be sent once the player is back.
inline constexpr std::int64_t kSessionLifeMs = 7LL * 24 * 60 * 60 * 1000;

/// A fresh session for `player`, issued at `issuedMs`, signed with `key`.
Session IssueSession(const std::string& key, const std::string& player, std::int64_t issuedMs);
/// The session `token` stands for, when `key` signed it for `player`; empty for anything else.
std::optional<Session> ReadSession(const std::string& key, const std::string& player,
                                   std::string_view token);

/// Whether a run `playSeconds` long, on a session issued at `issuedMs`, came at `arrivedMs`
/// sooner than it could have been played. The slack (2 s, and 2% of the play time) is for what
/// an honest game cannot help: the clocks of two servers sharing a database, a clock stepped
/// by NTP, and frame times rounded as the window records them.
bool ArrivedTooSoon(std::int64_t issuedMs, double playSeconds, std::int64_t arrivedMs);

}  // namespace server
