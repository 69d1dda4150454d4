#include "sdk/games/OnlineClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/DataLock.h"
#include "engine/storage/FileRead.h"
#include "engine/storage/SafeFile.h"
#include "sdk/common/RunPacking.h"
#include "sdk/common/SocketBytes.h"
#include "sdk/games/PlayerName.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#else
#include <httplib.h>
#endif

#include <nlohmann/json.hpp>

namespace sdk::games {

namespace {

// A name as a JSON string: the rules have already kept control characters out.
std::string JsonString(std::string_view text) {
    // Only the quote and the backslash need escaping here: a"b becomes "a\"b" with its outer
    // quotes.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The value of a string field in a flat JSON answer of the server; empty when absent. Ids and
// secrets are hex, so no escapes need undoing.
std::string StringField(const std::string& json, std::string_view field) {
    // The name is searched with its quotes, so "run" does not match inside a longer name. From
    // there the next colon and the next pair of quotes bound the value, which therefore has to be
    // a string. A missing colon or quote ends in npos and gives an empty result.
    const std::string key = "\"" + std::string(field) + "\"";
    std::size_t at = json.find(key);
    if (at == std::string::npos) return {};
    at = json.find('"', json.find(':', at + key.size()));
    if (at == std::string::npos) return {};
    const std::size_t end = json.find('"', at + 1);
    return end == std::string::npos ? std::string{} : json.substr(at + 1, end - at - 1);
}

// How long to wait before asking after a run again: the server plays one again in a second or
// two when it is not busy.
std::chrono::milliseconds CheckDelay(int asked) {
    // Doubles from 500 ms: 500, 1000, 2000, 4000, then 8000 for each later ask, as the shift stops
    // at 4. The waits before twenty asks add up to 135.5 seconds, to which the requests' own time
    // comes.
    return std::chrono::milliseconds(500 << std::min(asked, 4));
}
// Given up after about two and a half minutes of asking.
constexpr int kMostAsked = 20;

// Accepts lowercase digits only, and the exact length. The ids that pass go into request paths and
// hand-built JSON unescaped, which this check makes possible.
bool IsHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The server's tokens are opaque but plain: safe in a JSON string, a log line and our file.
bool IsSessionId(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Answers past this are not read: none of ours comes near it.
constexpr std::size_t kMostAnswerBytes = 256 * 1024;
#ifndef __EMSCRIPTEN__
// The longest an exit waits for a request under way.
constexpr std::chrono::seconds kExitWait{2};
// What a request may take in from the network in all, headers and framing included: the
// library keeps every header line it is sent, so a server sending them without end is cut
// by this count. How often the count is looked at while a request is under way.
constexpr std::uint64_t kMostReceivedBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kReceivedCheck{10};
#endif
// Board rows taken from one listing; the client asks for ten.
constexpr std::size_t kMostBoardRows = 100;

nlohmann::json ParseAnswer(const std::string& body) {
    if (body.size() > kMostAnswerBytes) return nlohmann::json();
    return nlohmann::json::parse(body, nullptr, false);
}

// A whole-number field of a JSON object within [low, high]; empty when it is missing, of
// another type (a string, a fraction) or out of range.
std::optional<std::int64_t> WholeField(const nlohmann::json& object, const char* name,
                                       std::int64_t low, std::int64_t high) {
    if (!object.is_object()) return std::nullopt;
    const auto at = object.find(name);
    if (at == object.end() || !at->is_number_integer()) return std::nullopt;
    if (at->is_number_unsigned()) {
        const auto value = at->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(high) ||
            (low > 0 && value < static_cast<std::uint64_t>(low)))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    const auto value = at->get<std::int64_t>();
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<std::string> StringOf(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto at = object.find(name);
    if (at == object.end() || !at->is_string()) return std::nullopt;
    return at->get<std::string>();
}

constexpr std::int64_t kMostScore = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMostRank = std::numeric_limits<int>::max();

// The server's words as one short log line: control characters (line breaks among them) and
// broken UTF-8 removed, cut at a character.
std::string OneLine(std::string_view text) {
    constexpr std::size_t kMostBytes = 160;
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        bool whole = length > 0 && at + length <= text.size();
        for (std::size_t i = 1; whole && i < length; ++i)
            whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (!whole) {
            ++at;
            continue;
        }
        const auto second = length > 1 ? static_cast<unsigned char>(text[at + 1]) : 0;
        const auto third = length > 2 ? static_cast<unsigned char>(text[at + 2]) : 0;
        // C0, DEL, C1 and the two Unicode line breaks.
        const bool control = lead < 0x20 || lead == 0x7F || (lead == 0xC2 && second < 0xA0) ||
                             (lead == 0xE2 && second == 0x80 && (third == 0xA8 || third == 0xA9));
        if (!control) {
            if (line.size() + length > kMostBytes) return line + "...";
            line.append(text, at, length);
        }
        at += length;
    }
    return line.empty() ? std::string("(no reason given)") : line;
}

// A refusal's reason: the "error" of the server's JSON answer, or else the body itself.
std::string ErrorOf(const std::string& body) {
    const std::optional<std::string> error = StringOf(ParseAnswer(body), "error");
    return OneLine(error ? *error : std::string_view(body).substr(0, kMostAnswerBytes));
}

}  // namespace

namespace {

// 127.0.0.0/8 written as four decimal parts: other spellings (127.1, 0x7f...) are not taken.
bool IsLoopbackV4(std::string_view host) {
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        std::size_t end = at;
        while (end < host.size() && end - at < 4 && host[end] >= '0' && host[end] <= '9')
            ++end;
        const std::string_view part = host.substr(at, end - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0') ||
            std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127"))
            return false;
        ++parts;
        if (end == host.size()) return parts == 4;
        if (host[end] != '.') return false;
        at = end + 1;
    }
    return false;
}

// ::1 in any spelling of its eight groups (no zone, no embedded IPv4).
bool IsLoopbackV6(std::string_view host) {
    std::vector<std::string_view> before;
    std::vector<std::string_view> after;
    const std::size_t gap = host.find("::");
    const auto groups = [](std::string_view text, std::vector<std::string_view>& out) {
        if (text.empty()) return true;
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = std::min(text.find(':', at), text.size());
            const std::string_view group = text.substr(at, end - at);
            if (group.empty() || group.size() > 4 ||
                group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                return false;
            out.push_back(group);
            if (end == text.size()) return true;
            at = end + 1;
        }
    };
    if (gap == std::string_view::npos) {
        if (!groups(host, before) || before.size() != 8) return false;
    } else if (!groups(host.substr(0, gap), before) || !groups(host.substr(gap + 2), after) ||
               before.size() + after.size() > 7) {
        return false;
    }
    std::vector<std::string_view> all = before;
    if (gap != std::string_view::npos) {
        all.resize(8 - after.size(), "0");
        all.insert(all.end(), after.begin(), after.end());
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool one = all[i].find_first_not_of('0') != std::string_view::npos;
        if (one != (i == 7) || (one && all[i].substr(all[i].find_first_not_of('0')) != "1"))
            return false;
    }
    return true;
}

// The whole authority (host and port, up to the path) must be a loopback host: anything else
// in it (a user, a second host after @, a backslash) could lead elsewhere.
bool IsLoopbackAuthority(std::string_view authority) {
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view tail = authority.substr(close + 1);
        if (!tail.empty() && tail.front() != ':') return false;
        port = tail.empty() ? tail : tail.substr(1);
        if (!IsLoopbackV6(host)) return false;
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
        std::string lower(host);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower != "localhost" && !IsLoopbackV4(host)) return false;
    }
    return port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// Why the authority (host and optional port, up to the path) cannot be a server's: a host
// that parses (a name of letters, digits, dots and hyphens, or an IPv6 address in brackets)
// and a port from 1 to 65535. Empty when it can. The HTTP library would throw on a port it
// cannot read, every launch, for as long as the address is kept.
std::string AuthorityProblem(std::string_view authority) {
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return "the leaderboard address's IPv6 host has no ]";
        host = authority.substr(1, close - 1);
        const std::string_view tail = authority.substr(close + 1);
        if (!tail.empty() && tail.front() != ':')
            return "the leaderboard address has something after its IPv6 host";
        hasPort = !tail.empty();
        port = hasPort ? tail.substr(1) : tail;
        if (host.empty() ||
            host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
            host.find(':') == std::string_view::npos)
            return "the leaderboard address's IPv6 host does not parse";
    } else {
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos &&
            authority.find(':', colon + 1) != std::string_view::npos)
            return "the leaderboard address's IPv6 host needs brackets: https://[::1]:8040";
        host = authority.substr(0, colon);
        hasPort = colon != std::string_view::npos;
        port = hasPort ? authority.substr(colon + 1) : std::string_view{};
        if (host.empty()) return "the leaderboard address names no host";
        if (host.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                std::string_view::npos ||
            host.front() == '.' || host.front() == '-' || host.find("..") != std::string_view::npos)
            return "the leaderboard address's host does not parse";
    }
    if (hasPort) {
        int number = 0;
        const bool digits = !port.empty() && port.size() <= 5 &&
                            port.find_first_not_of("0123456789") == std::string_view::npos;
        for (const char digit : digits ? port : std::string_view{})
            number = number * 10 + (digit - '0');
        if (!digits || number < 1 || number > 65535)
            return "the leaderboard address's port must be a number from 1 to 65535";
    }
    return {};
}

}  // namespace

std::string OnlineClient::UrlProblem(std::string_view url) {
    const std::string_view scheme = url.substr(0, url.find("://"));
    if (url.find("://") == std::string_view::npos || (scheme != "http" && scheme != "https"))
        return "the leaderboard address must start with http:// or https://";
    const std::string_view rest = url.substr(scheme.size() + 3);
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return "the leaderboard address names no host";
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127)
            return "the leaderboard address holds a space or a control character";
    // Plain http carries the player's secret readable by anyone on the way: only to a server on
    // this machine.
    if (scheme == "http" && !IsLoopbackAuthority(rest.substr(0, rest.find_first_of("/?#"))))
        return "use https:// for the leaderboard address: http:// is only for a server on this "
               "machine (localhost, 127.x.x.x, [::1])";
    if (std::string problem = AuthorityProblem(rest.substr(0, rest.find_first_of("/?#")));
        !problem.empty())
        return problem;
    return {};
}

std::string OnlineClient::NameProblem(std::string_view name) {
    return sdk::games::NameProblem(name);
}

std::string OnlineClient::StoredUrl(const std::filesystem::path& dataDir) {
    const engine::FileRead read = engine::SafeFile::Read(dataDir / kServerFile);
    if (!read.Ok()) return {};
    std::string url = read.content.substr(0, read.content.find('\n'));
    if (const std::string problem = UrlProblem(url); !problem.empty()) {
        engine::Log::Warning("online leaderboard: the address kept in " +
                             (dataDir / kServerFile).string() + " cannot be used (" + problem +
                             "); sending nothing until another is given");
        return {};
    }
    return url;
}

bool OnlineClient::StoreUrl(const std::filesystem::path& dataDir, const std::string& url,
                            std::string& error) {
    // An empty address removes the file instead of writing an empty line, which StoredUrl would
    // report as a bad address on the next start.
    if (url.empty()) {
        std::error_code ignored;
        std::filesystem::remove(dataDir / kServerFile, ignored);
        return true;
    }
    return engine::SafeFile::WriteAtomically(dataDir / kServerFile, url + "\n", error);
}

std::string OnlineClient::RunBody(const RunReport& run) {
    return "{\"version\": " + JsonString(run.version) + ", \"seed\": " + std::to_string(run.seed) +
           ", \"score\": " + std::to_string(run.score) +
           ", \"games\": " + std::to_string(run.games) +
           ", \"guide\": " + (run.guide ? "true" : "false") +
           ", \"session\": " + JsonString(run.session) +
           ", \"autoplay\": " + (run.autoplay ? "true" : "false") + ", \"replay\": \"" +
           sdk::EncodeBase64(sdk::Deflate(run.replay)) + "\"}";
}

#ifdef __EMSCRIPTEN__
/// A page's request. The browser's callback only keeps the answer: the frame takes it (files
/// are written then, and a page's file sync must wait on the game's own stack). A client gone
/// first leaves it to the callback to free.
struct OnlineClient::Fetch {
    OnlineClient* client = nullptr;
    Request request;
    std::string authorization;
    std::vector<const char*> headers;
    bool done = false;
    Answer answer;

    static void Done(emscripten_fetch_t* fetch) {
        auto* self = static_cast<Fetch*>(fetch->userData);
        // The browser's own failures (no connection, a refused cross-origin answer, the
        // timeout) come with no status.
        self->answer.status = fetch->status == static_cast<unsigned short>(-1) ? 0 : fetch->status;
        if (fetch->data != nullptr && fetch->numBytes > 0)
            self->answer.body.assign(fetch->data, static_cast<std::size_t>(fetch->numBytes));
        emscripten_fetch_close(fetch);
        if (self->client == nullptr)
            delete self;
        else
            self->done = true;
    }
};
#endif

OnlineClient::OnlineClient(std::string url, std::filesystem::path dataDir, std::string name,
                           std::chrono::milliseconds firstRetry,
                           std::chrono::milliseconds mostAnswerTime)
    : url_(url.substr(0, url.find_last_not_of('/') + 1)),
      dataDir_(std::move(dataDir)),
      name_(std::move(name)),
      firstRetry_(firstRetry),
      mostAnswerTime_(mostAnswerTime) {
    named_ = name_.empty();
    // The copy that saves there owns these files; this one only reads them.
    readOnly_ = engine::DataLock::HeldByAnother(dataDir_);
    LoadFiles();
#ifndef __EMSCRIPTEN__
    // A process out of threads plays on without the leaderboard, its queue kept for later.
    try {
        worker_ = std::thread([this] { Work(); });
        watchdog_ = std::thread([this] { Watch(); });
    } catch (const std::system_error& error) {
        engine::Log::Warning(std::string("online leaderboard: cannot start sending (") +
                             error.what() + "); nothing is sent this launch");
        {
            std::lock_guard lock(mutex_);
            quiet_ = true;
            stop_ = true;
            wake_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
    }
#endif
}

namespace {

// A queued run as Submit() packs it: a JSON object with the fields the server needs, of their
// types. Anything else in the queue file was not written by us.
bool IsPackedRun(const std::string& line) {
    const nlohmann::json run = nlohmann::json::parse(line, nullptr, false);
    return run.is_object() && run.contains("version") && run["version"].is_string() &&
           run.contains("seed") && run["seed"].is_number_unsigned() && run.contains("score") &&
           run["score"].is_number_integer() && run.contains("session") &&
           run["session"].is_string() && run.contains("replay") && run["replay"].is_string();
}

}  // namespace

void OnlineClient::LoadFiles() {
    // What cannot be read now (no permission, an I/O error, a FIFO, too large) is left exactly
    // as it is and never written this launch: it may hold what cannot be made again.
    const auto unreadable = [](const char* what, const std::filesystem::path& file,
                               const engine::FileRead& read, const std::string& then) {
        engine::Log::Warning("online leaderboard: cannot read the " + std::string(what) + " " +
                             engine::SafeFile::Quoted(file) + " (" + read.Problem() +
                             "); it is left as it is, and " + then);
    };
    const std::filesystem::path playerFile = dataDir_ / kPlayerFile;
    const engine::FileRead player = engine::SafeFile::Read(playerFile);
    if (player.Ok()) {
        const std::string id = StringField(player.content, "player");
        const std::string secret = StringField(player.content, "secret");
        if (IsHex(id, 32) && IsHex(secret, 64)) {
            player_ = id;
            secret_ = secret;
        } else {
            // Kept as it is: the secret in it cannot be made again.
            engine::Log::Warning("online leaderboard: the player file " +
                                 engine::SafeFile::Quoted(playerFile) +
                                 " is not one of ours; sending nothing");
            quiet_ = true;
        }
    } else if (player.outcome != engine::FileRead::Outcome::Missing) {
        // A new sign-up would put another player in place of this one and their ranked runs.
        unreadable("player file", playerFile, player, "nothing is sent");
        quiet_ = true;
    } else if (readOnly_) {
        // The copy that saves signs up; two sign-ups would leave one player lost.
        engine::Log::Info(
            "online leaderboard: another copy of the game signs the player up; "
            "this one sends nothing");
        quiet_ = true;
    }

    const std::filesystem::path queueFile = dataDir_ / kQueueFile;
    const engine::FileRead queue = engine::SafeFile::Read(queueFile);
    if (queue.Ok()) {
        std::size_t foreign = 0;
        std::size_t at = 0;
        while (at < queue.content.size()) {
            std::size_t end = queue.content.find('\n', at);
            if (end == std::string::npos) end = queue.content.size();
            if (end > at) {
                std::string line = queue.content.substr(at, end - at);
                if (IsPackedRun(line))
                    queue_.push_back(std::move(line));
                else
                    ++foreign;
            }
            at = end + 1;
        }
        // Set aside, not dropped: what is in it may be a newer build's.
        if (foreign > 0 && !readOnly_) {
            std::string error;
            const auto aside = engine::SafeFile::MoveAside(queueFile, error);
            if (aside) {
                engine::Log::Warning("online leaderboard: " + engine::SafeFile::Quoted(queueFile) +
                                     " holds " + std::to_string(foreign) +
                                     " line(s) that are not runs; moved it to " +
                                     engine::SafeFile::Quoted(*aside) + " and kept its " +
                                     std::to_string(queue_.size()) + " run(s)");
                queueDirty_ = true;
            } else {
                engine::Log::Warning("online leaderboard: " + engine::SafeFile::Quoted(queueFile) +
                                     " holds lines that are not runs and cannot be moved aside (" +
                                     error + "); it is left as it is");
                queueKept_ = true;
            }
        }
    } else if (queue.outcome != engine::FileRead::Outcome::Missing) {
        unreadable("queue", queueFile, queue, "runs of this launch are sent but not kept");
        queueKept_ = true;
    }

    // One per line: the token, the seed and the end (unix ms, this device's clock). Anything
    // else there was not written by us and is left out.
    const std::filesystem::path sessionsFile = dataDir_ / kSessionsFile;
    const engine::FileRead sessions = engine::SafeFile::Read(sessionsFile);
    if (sessions.Ok()) {
        std::istringstream lines(sessions.content);
        bool foreign = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string id;
            long long seed = -1;
            long long expires = 0;
            std::string rest;
            if (!(fields >> id >> seed >> expires) || (fields >> rest) || !IsSessionId(id) ||
                seed < 0 || seed > std::numeric_limits<std::uint32_t>::max() ||
                sessions_.size() >= kMostSessions) {
                foreign = foreign || !line.empty();
                continue;
            }
            sessions_.push_back({{id, static_cast<std::uint32_t>(seed)}, expires});
        }
        std::string error;
        if (foreign && !readOnly_) {
            const auto aside = engine::SafeFile::MoveAside(sessionsFile, error);
            engine::Log::Warning(
                "online leaderboard: " + engine::SafeFile::Quoted(sessionsFile) +
                " holds lines that are not sessions; " +
                (aside ? "moved it to " + engine::SafeFile::Quoted(*aside)
                       : "they are left out (it cannot be moved aside: " + error + ")"));
        }
        if ((DropExpiredLocked() || foreign) && !readOnly_ && !SaveSessionsLocked(error))
            engine::Log::Warning("online leaderboard: the sessions could not be saved: " + error);
    } else if (sessions.outcome != engine::FileRead::Outcome::Missing) {
        unreadable("sessions", sessionsFile, sessions, "games started now are not ranked");
        sessionsKept_ = true;
    }
}

OnlineClient::~OnlineClient() {
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
#ifndef __EMSCRIPTEN__
        watch_.notify_all();
        // A request under way gets a moment to end; a server trickling its answer gets no
        // more: the request is cut, and what it was sending stays queued for the next launch.
        if (!idle_.wait_for(lock, exitWaited_ ? Clock::duration::zero() : kExitWait,
                            [this] { return !busy_; }) &&
            abortSending_)
            abortSending_();
#endif
    }
    if (worker_.joinable()) worker_.join();
#ifndef __EMSCRIPTEN__
    if (watchdog_.joinable()) watchdog_.join();
#endif
    // Whatever the worker had no turn to pack is kept for the next launch.
    try {
        std::unique_lock lock(mutex_);
        PackLocked(lock);
    } catch (const std::exception& error) {
        engine::Log::Warning(std::string("online leaderboard: runs not kept: ") + error.what());
    }
    SaveQueue();
#ifdef __EMSCRIPTEN__
    // Closing a request under way would not stop the browser writing its answer into it.
    if (fetch_ != nullptr && fetch_->done)
        delete fetch_;
    else if (fetch_ != nullptr)
        fetch_->client = nullptr;
#endif
    FlushLog();
}

void OnlineClient::Submit(const RunReport& run) {
    {
        std::unique_lock lock(mutex_);
        unpacked_.push_back(run);
        woken_ = true;
#ifndef __EMSCRIPTEN__
        // With no worker (none could be started) the run is packed here, so that the queue
        // stays bounded.
        if (!worker_.joinable()) {
            PackLocked(lock);
            lock.unlock();
            SaveQueue();
            return;
        }
#endif
    }
    wake_.notify_all();
}

void OnlineClient::PackLocked(std::unique_lock<std::mutex>& lock) {
    while (!unpacked_.empty()) {
        const RunReport run = std::move(unpacked_.front());
        unpacked_.erase(unpacked_.begin());
        lock.unlock();
        std::string body = RunBody(run);
        lock.lock();
        queue_.push_back(std::move(body));
        std::size_t bytes = 0;
        for (const std::string& queued : queue_)
            bytes += queued.size() + 1;
        while (queue_.size() > 1 && (queue_.size() > kMostQueued || bytes > kMostQueuedBytes)) {
            bytes -= queue_.front().size() + 1;
            queue_.erase(queue_.begin());
            messages_.push_back(
                {false, "online leaderboard: the queue is full; dropped its oldest run"});
        }
        SaveQueueLocked();
    }
}

std::optional<GameSession> OnlineClient::TakeSession() {
    GameSession taken;
    {
        std::lock_guard lock(mutex_);
        DropExpiredLocked();
        if (sessions_.empty()) return std::nullopt;
        // The copy that saves holds these sessions too and could start a game on the same one.
        if (readOnly_ || sessionsKept_) return std::nullopt;
        const StoredSession first = sessions_.front();
        sessions_.erase(sessions_.begin());
        // Used only once it is off the disk: a game killed midway must not leave it for the next.
        std::string error;
        if (!SaveSessionsLocked(error)) {
            sessions_.insert(sessions_.begin(), first);
            messages_.push_back({true, "online leaderboard: a session could not be marked used (" +
                                           error + "); this game is not ranked"});
            return std::nullopt;
        }
        taken = first.session;
        woken_ = true;
    }
    wake_.notify_all();
    return taken;
}

void OnlineClient::CountUnranked() {
    std::lock_guard lock(mutex_);
    ++unranked_;
    messages_.push_back(
        {false, "online leaderboard: a game played without a session is not ranked"});
    // The open screen says so at once.
    ++listings_;
}

int OnlineClient::Unranked() const {
    std::lock_guard lock(mutex_);
    return unranked_;
}

std::size_t OnlineClient::StoredSessions() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void OnlineClient::ListAutoplayBoard(bool autoplay) {
    {
        std::lock_guard lock(mutex_);
        if (autoplayBoard_ == autoplay) return;
        autoplayBoard_ = autoplay;
        boardWanted_ = true;
        woken_ = true;
    }
    wake_.notify_all();
}

bool OnlineClient::DropExpiredLocked() {
    const std::int64_t until =
        NowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kSessionMargin).count();
    return std::erase_if(sessions_, [until](const StoredSession& stored) {
               return stored.expires <= until;
           }) > 0;
}

bool OnlineClient::SaveSessionsLocked(std::string& error) {
    std::string content;
    for (const StoredSession& stored : sessions_)
        content += stored.session.id + " " + std::to_string(stored.session.seed) + " " +
                   std::to_string(stored.expires) + "\n";
    return engine::SafeFile::WriteAtomically(dataDir_ / kSessionsFile, content, error);
}

void OnlineClient::SetConnected(bool connected) {
    {
        std::lock_guard lock(mutex_);
        // Repeating the same state changes nothing, so a caller may report it every frame without
        // cutting short a retry wait.
        if (connected_ == connected) return;
        connected_ = connected;
        // Coming online starts work at once, even in the middle of a retry wait, and asks for a
        // fresh table.
        woken_ = connected;
        boardWanted_ = connected;
        // A table cannot be kept current while offline, so it is dropped. The count goes up to
        // tell those watching Listings, though only when there was a table to lose.
        if (!connected && board_) {
            board_.reset();
            ++listings_;
        }
    }
    wake_.notify_all();
}

bool OnlineClient::Drain(double seconds) {
#ifdef __EMSCRIPTEN__
    // No thread to wait for: the page's requests are moved on here, between short sleeps that
    // give the browser its turn.
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(seconds));
    for (;;) {
        Update();
        {
            std::lock_guard lock(mutex_);
            if ((fetch_ == nullptr && (!woken_ || !connected_)) || Clock::now() >= until || stop_)
                return queue_.empty() && unpacked_.empty();
        }
        emscripten_sleep(10);
    }
#else
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
        return !busy_ && unpacked_.empty() && !queueDirty_ && (!woken_ || !connected_);
    });
    // The exit has waited already: the request still under way is cut at once.
    exitWaited_ = busy_;
    return queue_.empty() && unpacked_.empty();
#endif
}

void OnlineClient::RequestBoard() {
    {
        std::lock_guard lock(mutex_);
        boardWanted_ = true;
        // NextLocked asks for the table only while woken, and after the queued runs, so the answer
        // can already take them into account.
        woken_ = true;
    }
    wake_.notify_all();
}

std::optional<OnlineStanding> OnlineClient::Board() const {
    std::lock_guard lock(mutex_);
    std::optional<OnlineStanding> board = board_;
    if (board) {
        board->checking = static_cast<int>(checking_.size());
        board->unranked = unranked_;
    }
    return board;
}

// Goes up each time the table is replaced or dropped, including by a failed fetch, so a caller can
// compare it with the number it last saw instead of comparing tables.
unsigned OnlineClient::Listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
}

std::size_t OnlineClient::Queued() const {
    std::lock_guard lock(mutex_);
    return std::min(queue_.size() + unpacked_.size(), kMostQueued);
}

void OnlineClient::Update() {
#ifdef __EMSCRIPTEN__
    // A page has no worker thread: runs are packed here, after the frame that ended them.
    std::optional<Request> next;
    {
        std::unique_lock lock(mutex_);
        PackLocked(lock);
        if (fetch_ != nullptr && fetch_->done) {
            TakeLocked(fetch_->request, fetch_->answer, Clock::now());
            delete fetch_;
            fetch_ = nullptr;
        }
        Clock::time_point wakeAt = Clock::time_point::max();
        if (fetch_ == nullptr && !stop_) next = NextLocked(Clock::now(), wakeAt);
    }
    SaveQueue();
    if (next) StartFetch(std::move(*next));
#endif
    FlushLog();
}

void OnlineClient::FlushLog() {
    std::vector<Message> lines;
    {
        std::lock_guard lock(mutex_);
        if (messages_.empty()) return;
        lines.swap(messages_);
    }
    for (const Message& line : lines) {
        if (line.warning)
            engine::Log::Warning(line.text);
        else
            engine::Log::Info(line.text);
    }
}

void OnlineClient::SaveQueueLocked() {
    queueDirty_ = true;
}

void OnlineClient::SaveQueue() {
    // A write syncs to the disk: never while holding what the frame reads.
    std::lock_guard saving(saveMutex_);
    std::string content;
    {
        std::lock_guard lock(mutex_);
        if (!queueDirty_) return;
        queueDirty_ = false;
        if (readOnly_ || queueKept_) return;
        for (const std::string& queued : queue_)
            content += queued + "\n";
    }
    std::string error;
    if (!engine::SafeFile::WriteAtomically(dataDir_ / kQueueFile, content, error)) {
        std::lock_guard lock(mutex_);
        messages_.push_back({true, "online leaderboard: the queue could not be saved: " + error});
    }
}

std::optional<OnlineClient::Request> OnlineClient::NextLocked(Clock::time_point now,
                                                              Clock::time_point& wakeAt) {
    if (stop_ || !connected_) return std::nullopt;
    if (quiet_) {
        woken_ = false;
        return std::nullopt;
    }
    if (!woken_ && now >= retryAt_) {
        woken_ = true;
        retryAt_ = Clock::time_point::max();
    }
    if (woken_) {
        if (player_.empty()) return Request{Step::SignUp, "POST", "/v1/players", {}, false};
        if (!named_)
            return Request{Step::Name, "PUT", "/v1/players/" + player_ + "/name",
                           "{\"name\": " + JsonString(name_) + "}"};
        // Before the runs: the next game may start offline any moment.
        DropExpiredLocked();
        if (!sessionsRefused_ && !sessionsKept_ && !readOnly_ && sessions_.size() < kMostSessions)
            return Request{Step::Session, "POST", "/v1/sessions", "{}"};
        // The copy that saves sends what is queued there.
        if (!queue_.empty() && !readOnly_)
            return Request{Step::Run, "POST", "/v1/runs", queue_.front()};
    }
    for (const Checking& checking : checking_) {
        if (checking.due <= now)
            return Request{Step::Verdict, "GET", "/v1/runs/" + checking.run, {}};
        wakeAt = std::min(wakeAt, checking.due);
    }
    if (woken_ && boardWanted_ && !player_.empty())
        return Request{Step::Board,
                       "GET",
                       std::string("/v1/leaderboard?limit=10&board=") +
                           (autoplayBoard_ ? "autoplay" : "players"),
                       {}};
    woken_ = false;
    wakeAt = std::min(wakeAt, retryAt_);
    return std::nullopt;
}

// Doubles the wait after each failure up to five minutes. Starting from 10 seconds it runs 10, 20,
// 40, 80, 160 and then 300, as 320 is over the limit. Clearing woken_ is what holds the request
// back until retryAt_ or the next wake.
void OnlineClient::TryAgainLaterLocked(Clock::time_point now) {
    woken_ = false;
    retryDelay_ =
        retryDelay_ == Clock::duration::zero()
            ? std::chrono::duration_cast<Clock::duration>(firstRetry_)
            : std::min(retryDelay_ * 2,
                       std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(5)));
    retryAt_ = now + retryDelay_;
}

void OnlineClient::TakeSessionAnswerLocked(const Answer& answer, Clock::time_point now) {
    const int status = answer.status;
    // As with runs: an unknown player (401) may come back with its file.
    if (status == 0 || status == 429 || status >= 500 || status == 401) {
        if (status != 0)
            messages_.push_back({false, "online leaderboard: the server gave no session (" +
                                            std::to_string(status) + "); asked again later"});
        TryAgainLaterLocked(now);
        return;
    }
    if (status != 201 && status != 200) {
        messages_.push_back({true, "online leaderboard: the server gives no sessions (" +
                                       std::to_string(status) + "): " + ErrorOf(answer.body) +
                                       "; games started offline will not be ranked"});
        sessionsRefused_ = true;
        return;
    }
    const nlohmann::json json = ParseAnswer(answer.body);
    const std::optional<std::string> id = StringOf(json, "session");
    const std::optional<std::int64_t> seed =
        WholeField(json, "seed", 0, std::numeric_limits<std::uint32_t>::max());
    const std::optional<std::int64_t> issued =
        WholeField(json, "issued", 0, std::numeric_limits<std::int64_t>::max());
    const std::optional<std::int64_t> expires =
        WholeField(json, "expires", 0, std::numeric_limits<std::int64_t>::max());
    const char* fault =
        !json.is_object()                 ? "not a JSON object"
        : !id || !IsSessionId(*id)        ? "no session token"
        : !seed                           ? "no seed of 0 to 4294967295"
        : !issued                         ? "no issue time"
        : !expires || *expires <= *issued ? "no end after its issue"
        : std::any_of(sessions_.begin(), sessions_.end(),
                      [&](const StoredSession& stored) { return stored.session.id == *id; })
            ? "a session given before"
            : nullptr;
    // Asking again would bring the same: this launch takes no more sessions from it.
    if (fault != nullptr) {
        messages_.push_back(
            {true, std::string("online leaderboard: the server's session answer has ") + fault +
                       "; nothing taken"});
        sessionsRefused_ = true;
        return;
    }
    // This device's clock may be off the server's: the session is kept no longer than its life
    // from now (a month at most: the server's are a week).
    const std::int64_t life = std::min<std::int64_t>(*expires - *issued, 31LL * 24 * 3600 * 1000);
    const std::int64_t end = std::min(*expires, NowMs() + life);
    if (end <=
        NowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kSessionMargin).count()) {
        messages_.push_back(
            {true,
             "online leaderboard: the server's session answer has a session about to end; "
             "nothing taken"});
        sessionsRefused_ = true;
        return;
    }
    sessions_.push_back({{*id, static_cast<std::uint32_t>(*seed)}, end});
    retryDelay_ = Clock::duration::zero();
    std::string error;
    // Kept for this launch all the same; the next launch fetches its own.
    if (!SaveSessionsLocked(error))
        messages_.push_back(
            {true, "online leaderboard: the sessions could not be saved: " + error});
}

void OnlineClient::TakeRunAnswerLocked(const Request& request, const Answer& answer,
                                       Clock::time_point now) {
    const int status = answer.status;
    const bool taken = status == 200 || status == 202;
    // No answer, a server error or "not so fast" keep the run for a later try; so does an
    // unknown player (401): the player file may come back.
    if (!taken && (status == 0 || status == 429 || status >= 500 || status == 401)) {
        if (status != 0)
            messages_.push_back({false, "online leaderboard: the server did not take the run (" +
                                            std::to_string(status) + "); it waits"});
        TryAgainLaterLocked(now);
        return;
    }
    // Any other refusal comes again for the same run: it goes.
    if (!taken) {
        messages_.push_back({false, "online leaderboard: the server refused a run (" +
                                        std::to_string(status) + "): " + ErrorOf(answer.body)});
    } else {
        const nlohmann::json json = ParseAnswer(answer.body);
        const std::string verdict = StringOf(json, "status").value_or("");
        const std::string run = StringOf(json, "run").value_or("");
        if (verdict == "pending" && IsHex(run, 32)) {
            messages_.push_back({false, "online leaderboard: run sent, pending"});
            if (checking_.size() >= kMostChecked) checking_.erase(checking_.begin());
            checking_.push_back({run, 0, now + CheckDelay(0)});
        } else if (verdict == "accepted") {
            messages_.push_back({false, "online leaderboard: run sent, accepted"});
        } else if (verdict == "stored") {
            messages_.push_back({false,
                                 "online leaderboard: run sent, stored: kept but not played, as "
                                 "it does not beat your best"});
        } else if (verdict == "refused") {
            messages_.push_back({false, "online leaderboard: run sent, refused"});
            messages_.push_back({false, "online leaderboard: the server will not rank the run: " +
                                            OneLine(StringOf(json, "reason").value_or(""))});
        } else {
            // Kept for a later try: the server answers the same run again for the same game,
            // and that answer may be one we can read.
            messages_.push_back({true,
                                 "online leaderboard: the server's answer to a run says nothing "
                                 "we know; it stays queued"});
            TryAgainLaterLocked(now);
            return;
        }
    }
    boardWanted_ = true;
    retryDelay_ = Clock::duration::zero();
    if (!queue_.empty() && queue_.front() == request.body) queue_.erase(queue_.begin());
    SaveQueueLocked();
}

void OnlineClient::TakeLocked(const Request& request, const Answer& answer, Clock::time_point now) {
    const int status = answer.status;
    // No answer, a server error or "not so fast": tried again after a wait, or on the next wake.
    const bool later = status == 0 || status == 429 || status >= 500;
    switch (request.step) {
        case Step::SignUp: {
            const nlohmann::json json = ParseAnswer(answer.body);
            const std::string id = StringOf(json, "player").value_or("");
            const std::string secret = StringOf(json, "secret").value_or("");
            if (status != 201 || !IsHex(id, 32) || !IsHex(secret, 64)) {
                if (status != 0)
                    messages_.push_back(
                        {false, "online leaderboard: the server would not sign the player up (" +
                                    std::to_string(status) + ")"});
                TryAgainLaterLocked(now);
                return;
            }
            std::string error;
            const std::string content =
                "{\"player\": \"" + id + "\", \"secret\": \"" + secret + "\"}\n";
            if (!engine::SafeFile::WriteAtomically(dataDir_ / kPlayerFile, content, error)) {
                // Without it the next launch would sign up a second player with none of these runs.
                messages_.push_back(
                    {true, "online leaderboard: the player could not be saved: " + error});
                quiet_ = true;
                return;
            }
            player_ = id;
            secret_ = secret;
            return;
        }
        case Step::Name:
            if (later) {
                TryAgainLaterLocked(now);
                return;
            }
            if (status != 200)
                messages_.push_back(
                    {false, "online leaderboard: the server refused the player name (" +
                                std::to_string(status) + "): " + ErrorOf(answer.body)});
            named_ = true;
            return;
        case Step::Session:
            TakeSessionAnswerLocked(answer, now);
            return;
        case Step::Run:
            TakeRunAnswerLocked(request, answer, now);
            return;
        case Step::Verdict: {
            auto checking =
                std::find_if(checking_.begin(), checking_.end(),
                             [&](const Checking& c) { return request.path.ends_with(c.run); });
            if (checking == checking_.end()) return;
            const nlohmann::json json = status == 200 ? ParseAnswer(answer.body) : nlohmann::json();
            const std::string verdict = StringOf(json, "status").value_or("");
            const bool known = verdict == "pending" || verdict == "accepted" ||
                               verdict == "stored" || verdict == "refused";
            if (status == 200 && !known) {
                // Asked again later, as for no answer: the next may be one we can read.
                messages_.push_back({true,
                                     "online leaderboard: the server's verdict on a run says "
                                     "nothing we know"});
            }
            if ((later || verdict == "pending" || (status == 200 && !known)) &&
                ++checking->asked < kMostAsked) {
                checking->due = now + CheckDelay(checking->asked);
                return;
            }
            if (verdict == "accepted") {
                const std::optional<std::int64_t> score = WholeField(json, "score", 0, kMostScore);
                messages_.push_back(
                    {false, "online leaderboard: the server played the run again; " +
                                (score ? std::to_string(*score) : std::string("its score")) +
                                " is ranked"});
                boardWanted_ = true;
                woken_ = true;
            } else if (verdict == "stored") {
                messages_.push_back({false,
                                     "online leaderboard: the server kept the run but did not "
                                     "play it, as it does not beat your best"});
            } else if (verdict == "refused") {
                messages_.push_back(
                    {false, "online leaderboard: the server will not rank the run: " +
                                OneLine(StringOf(json, "reason").value_or(""))});
            } else if (later || verdict == "pending") {
                messages_.push_back({false,
                                     "online leaderboard: stopped asking after a run the server "
                                     "has not played again yet"});
            }
            checking_.erase(checking);
            return;
        }
        case Step::Board: {
            boardWanted_ = false;
            std::optional<OnlineStanding> board;
            const nlohmann::json json = status == 200 ? ParseAnswer(answer.body) : nlohmann::json();
            // What cannot be read is left out, and said once a launch: the board shows the rest.
            bool unread = status == 200 && !json.is_object();
            if (json.is_object() && json.contains("entries") && json["entries"].is_array()) {
                board.emplace();
                board->autoplay = request.path.ends_with("board=autoplay");
                for (const auto& entry : json["entries"]) {
                    if (board->entries.size() >= kMostBoardRows) break;
                    // A row with a field of the wrong type is left out whole.
                    const std::optional<std::int64_t> rank =
                        WholeField(entry, "rank", 1, kMostRank);
                    const std::optional<std::int64_t> score =
                        WholeField(entry, "score", 0, kMostScore);
                    const bool named = entry.is_object() && entry.contains("name");
                    const std::optional<std::string> name = StringOf(entry, "name");
                    if (!rank || !score || (named && !name && !entry["name"].is_null())) {
                        unread = true;
                        continue;
                    }
                    board->entries.push_back({static_cast<int>(*rank), name.value_or(""), *score});
                }
                if (json.contains("you") && json["you"].is_object()) {
                    const auto rank = WholeField(json["you"], "rank", 0, kMostRank);
                    const auto best = WholeField(json["you"], "best", 0, kMostScore);
                    unread = unread || !rank || !best;
                    board->rank = static_cast<int>(rank.value_or(0));
                    board->best = best.value_or(0);
                } else {
                    unread = unread || json.contains("you");
                }
            } else if (json.is_object()) {
                unread = true;
            }
            if (unread && !boardUnreadSaid_) {
                boardUnreadSaid_ = true;
                messages_.push_back({true,
                                     "online leaderboard: the server's board answer holds fields "
                                     "of the wrong type; what could be read is shown"});
            }
            if (later) woken_ = false;
            board_ = std::move(board);
            ++listings_;
            return;
        }
    }
}

#ifndef __EMSCRIPTEN__
void OnlineClient::Work() {
    std::unique_lock lock(mutex_, std::defer_lock);
    // Nothing on this thread may end the game: a throw here (memory, a thread the library
    // could not start) stops the traffic for this launch; what is queued stays on disk.
    try {
        lock.lock();
        WorkLoop(lock);
    } catch (const std::exception& error) {
        if (!lock.owns_lock()) lock.lock();
        messages_.push_back(
            {true, std::string("online leaderboard: stopped sending: ") + error.what()});
    }
    if (!lock.owns_lock()) lock.lock();
    busy_ = false;
    idle_.notify_all();
    watch_.notify_all();
}

void OnlineClient::WorkLoop(std::unique_lock<std::mutex>& lock) {
    while (!stop_) {
        PackLocked(lock);
        if (queueDirty_) {
            lock.unlock();
            SaveQueue();
            lock.lock();
            continue;
        }
        Clock::time_point wakeAt = Clock::time_point::max();
        std::optional<Request> request = NextLocked(Clock::now(), wakeAt);
        if (!request) {
            busy_ = false;
            idle_.notify_all();
            const auto due = [this] {
                return stop_ || !unpacked_.empty() || (woken_ && connected_);
            };
            if (wakeAt == Clock::time_point::max())
                wake_.wait(lock, due);
            else
                wake_.wait_until(lock, wakeAt, due);
            continue;
        }
        busy_ = true;
        sendUntil_ = Clock::now() + mostAnswerTime_;
        watch_.notify_all();
        lock.unlock();
        // Nothing a server sends, nor anything the library meets on the way, ends the game:
        // a throw is taken as no answer, and the request is tried again later.
        Answer answer;
        try {
            answer = Send(*request);
        } catch (const std::exception&) {
            answer = Answer{};
        }
        lock.lock();
        sendUntil_ = Clock::time_point::max();
        TakeLocked(*request, answer, Clock::now());
    }
}

void OnlineClient::Watch() {
    std::unique_lock lock(mutex_);
    // On through the exit's wait: the request under way then is the one most worth cutting.
    const auto over = [this] { return stop_ && !busy_; };
    while (!over()) {
        if (sendUntil_ == Clock::time_point::max()) {
            watch_.wait(lock, [&] { return over() || sendUntil_ != Clock::time_point::max(); });
            continue;
        }
        const Clock::time_point until = sendUntil_;
        const Clock::time_point next = std::min(until, Clock::now() + kReceivedCheck);
        if (watch_.wait_until(lock, next, [&] { return over() || sendUntil_ != until; })) continue;
        // Still the same request: past its time (headers trickled a byte at a time, an answer
        // that never ends) or past what any answer of ours could take in, it counts as no
        // answer.
        const std::uint64_t received = socket_ >= 0 ? sdk::ReceivedBytes(socket_).value_or(0) : 0;
        if (Clock::now() < until && received <= kMostReceivedBytes) continue;
        if (abortSending_) abortSending_();
        sendUntil_ = Clock::time_point::max();
    }
}

OnlineClient::Answer OnlineClient::Send(const Request& request) {
    Answer answer;
    // The address's own path, if any, is where the API lives.
    const std::size_t hostEnd = url_.find('/', url_.find("://") + 3);
    const std::string origin = url_.substr(0, hostEnd);
    const std::string prefix = hostEnd == std::string::npos ? std::string{} : url_.substr(hostEnd);
    httplib::Client client(origin);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_write_timeout(10);
    // The watchdog counts what the socket takes in.
    client.set_socket_options([this](socket_t socket) {
        std::lock_guard lock(mutex_);
        socket_ = socket;
    });
    {
        std::lock_guard lock(mutex_);
        abortSending_ = [&client] { client.stop(); };
    }
    // Before the client closes its socket, whose number may then be another file's.
    struct Forget {
        OnlineClient& self;
        ~Forget() {
            std::lock_guard lock(self.mutex_);
            self.abortSending_ = nullptr;
            self.socket_ = -1;
        }
    } forget{*this};
    httplib::Request sent;
    sent.method = request.method;
    sent.path = prefix + request.path;
    if (request.authenticated)
        sent.headers.emplace("Authorization", "Bearer " + player_ + ":" + secret_);
    if (sent.method != "GET") {
        sent.headers.emplace("Content-Type", "application/json");
        sent.body = request.body;
    }
    // An answer is read only up to the most one may be, and only for so long in all (the
    // watchdog cuts a request whose headers never end): a server sending without end is cut
    // off and counts as no answer.
    std::string received;
    const auto until = Clock::now() + mostAnswerTime_;
    sent.content_receiver = [&received, until](const char* data, std::size_t length, std::uint64_t,
                                               std::uint64_t) {
        if (received.size() + length > kMostAnswerBytes || Clock::now() > until) return false;
        received.append(data, length);
        return true;
    };
    const httplib::Result result = client.send(sent);
    if (result) {
        answer.status = result->status;
        answer.body = std::move(received);
    }
    return answer;
}
#else
void OnlineClient::StartFetch(Request request) {
    auto* fetch = new Fetch{this, std::move(request), {}, {}, false, {}};
    fetch->headers = {"Content-Type", "application/json"};
    if (fetch->request.authenticated) {
        fetch->authorization = "Bearer " + player_ + ":" + secret_;
        fetch->headers.push_back("Authorization");
        fetch->headers.push_back(fetch->authorization.c_str());
    }
    fetch->headers.push_back(nullptr);
    const std::string target = url_ + fetch->request.path;
    emscripten_fetch_attr_t attributes;
    emscripten_fetch_attr_init(&attributes);
    std::strncpy(attributes.requestMethod, fetch->request.method,
                 sizeof attributes.requestMethod - 1);
    // Straight to the server: answers are never cached.
    attributes.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
    // The browser's request timeout is for the whole request, its answer read.
    attributes.timeoutMSecs = static_cast<unsigned long>(mostAnswerTime_.count());
    attributes.requestHeaders = fetch->headers.data();
    if (!fetch->request.body.empty()) {
        attributes.requestData = fetch->request.body.data();
        attributes.requestDataSize = fetch->request.body.size();
    }
    attributes.userData = fetch;
    attributes.onsuccess = &Fetch::Done;
    attributes.onerror = &Fetch::Done;
    {
        std::lock_guard lock(mutex_);
        fetch_ = fetch;
    }
    emscripten_fetch(&attributes, target.c_str());
}
#endif

}  // namespace sdk::games
