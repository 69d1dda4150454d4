/*
 * Makes signed session tokens, reads them back, and tests whether a run came in faster than it
 * could be played. IssueSession and ReadSession must agree on the order of the fields and on what
 * Mac signs, or tokens already handed out are refused. ReadSession checks the signature before it
 * reads the numbers, and fills in expiresMs without comparing it with a clock.
 */
#include "server/Session.h"

#include <charconv>

#include "server/Crypto.h"

namespace server {

namespace {
// The token: s1.ISSUED_MS.SEED.NONCE.MAC, MAC the HMAC of the rest and the player's id.
constexpr std::string_view kTag = "s1";

// The player's id is signed but not written in the token, so a token shown for another player
// gives a different MAC.
std::string Mac(const std::string& key, std::string_view body, const std::string& player) {
    return crypto::HmacSha256Hex(key, std::string(body) + "|" + player);
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
    // One spelling per number: "0" passes, "07" does not. from_chars reports overflow, and the end
    // check refuses trailing characters.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

Session IssueSession(const std::string& key, const std::string& player, std::int64_t issuedMs) {
    Session session;
    session.seed = static_cast<std::uint32_t>(std::stoul(crypto::RandomHex(4), nullptr, 16));
    session.issuedMs = issuedMs;
    session.expiresMs = issuedMs + kSessionLifeMs;
    const std::string body = std::string(kTag) + "." + std::to_string(issuedMs) + "." +
                             std::to_string(session.seed) + "." + crypto::RandomHex(8);
    session.token = body + "." + Mac(key, body, player);
    return session;
}

std::optional<Session> ReadSession(const std::string& key, const std::string& player,
                                   std::string_view token) {
    if (token.size() > kMostSessionChars) return std::nullopt;
    const std::size_t macAt = token.rfind('.');
    if (macAt == std::string_view::npos) return std::nullopt;
    const std::string_view body = token.substr(0, macAt);
    if (!crypto::ConstantTimeEqual(token.substr(macAt + 1), Mac(key, body, player)))
        return std::nullopt;
    // Signed, so written by IssueSession: the fields are read all the same, not trusted blind.
    const std::size_t issuedAt = body.find('.');
    // With no dot in the body, issuedAt + 1 wraps to 0, the search finds nothing again, and the
    // npos test below refuses it.
    const std::size_t seedAt = body.find('.', issuedAt + 1);
    const std::size_t nonceAt = body.find('.', seedAt + 1);
    if (body.substr(0, issuedAt) != kTag || seedAt == std::string_view::npos ||
        nonceAt == std::string_view::npos)
        return std::nullopt;
    Session session;
    if (!ReadNumber(body.substr(issuedAt + 1, seedAt - issuedAt - 1), session.issuedMs) ||
        !ReadNumber(body.substr(seedAt + 1, nonceAt - seedAt - 1), session.seed))
        return std::nullopt;
    session.token = std::string(token);
    session.expiresMs = session.issuedMs + kSessionLifeMs;
    return session;
}

bool ArrivedTooSoon(std::int64_t issuedMs, double playSeconds, std::int64_t arrivedMs) {
    // For 100 s of play the slack is 4 s, so a run passes from 96 s after the issue.
    const double slackSeconds = 2.0 + 0.02 * playSeconds;
    const double soonestMs = static_cast<double>(issuedMs) + 1000.0 * (playSeconds - slackSeconds);
    return static_cast<double>(arrivedMs) < soonestMs;
}

}  // namespace server
