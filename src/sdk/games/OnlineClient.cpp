#include "sdk/games/OnlineClient.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/FileRead.h"
#include "engine/storage/SafeFile.h"
#include "sdk/common/PlayerName.h"
#include "sdk/common/RunPacking.h"

#ifndef __EMSCRIPTEN__
#include <httplib.h>

#include <nlohmann/json.hpp>
#endif

namespace sdk::games {

namespace {

// A name as a JSON string: the rules have already kept control characters out.
std::string JsonString(std::string_view text) {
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
    const std::string key = "\"" + std::string(field) + "\"";
    std::size_t at = json.find(key);
    if (at == std::string::npos) return {};
    at = json.find('"', json.find(':', at + key.size()));
    if (at == std::string::npos) return {};
    const std::size_t end = json.find('"', at + 1);
    return end == std::string::npos ? std::string{} : json.substr(at + 1, end - at - 1);
}

bool IsHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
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
    return {};
}

std::string OnlineClient::NameProblem(std::string_view name) {
    switch (CheckPlayerName(name)) {
        case NameFault::None:
            return {};
        case NameFault::Empty:
        case NameFault::TooLong:
            return "the player name must be 1 to 20 characters";
        case NameFault::NotUtf8:
            return "the player name is not valid UTF-8";
        case NameFault::ControlCharacter:
            return "the player name holds a control character";
        case NameFault::EdgeSpace:
            return "the player name may not start or end with a space";
    }
    return {};
}

std::string OnlineClient::StoredUrl(const std::filesystem::path& dataDir) {
    const engine::FileRead read = engine::SafeFile::Read(dataDir / kServerFile);
    if (!read.Ok()) return {};
    std::string url = read.content.substr(0, read.content.find('\n'));
    if (!UrlProblem(url).empty()) {
        engine::Log::Warning("online leaderboard: " + (dataDir / kServerFile).string() +
                             " holds no address; sending nothing");
        return {};
    }
    return url;
}

bool OnlineClient::StoreUrl(const std::filesystem::path& dataDir, const std::string& url,
                            std::string& error) {
    if (url.empty()) {
        std::error_code ignored;
        std::filesystem::remove(dataDir / kServerFile, ignored);
        return true;
    }
    return engine::SafeFile::WriteAtomically(dataDir / kServerFile, url + "\n", error);
}

std::string OnlineClient::RunBody(const RunReport& run) {
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"version\": \"%s\", \"seed\": %u, \"score\": %lld, \"games\": %d, "
                  "\"guide\": %s, \"replay\": \"",
                  run.version.c_str(), static_cast<unsigned>(run.seed),
                  static_cast<long long>(run.score), run.games, run.guide ? "true" : "false");
    return head + sdk::EncodeBase64(sdk::Deflate(run.replay)) + "\"}";
}

OnlineClient::OnlineClient(std::string url, std::filesystem::path dataDir, std::string name)
    : url_(std::move(url)), dataDir_(std::move(dataDir)), name_(std::move(name)) {
    const engine::FileRead player = engine::SafeFile::Read(dataDir_ / kPlayerFile);
    if (player.Ok()) {
        const std::string id = StringField(player.content, "player");
        const std::string secret = StringField(player.content, "secret");
        if (IsHex(id, 32) && IsHex(secret, 64)) {
            player_ = id;
            secret_ = secret;
        } else {
            // Kept as it is: the secret in it cannot be made again.
            engine::Log::Warning("online leaderboard: the player file " +
                                 (dataDir_ / kPlayerFile).string() +
                                 " is not one of ours; sending nothing");
            stop_ = true;
        }
    }
    const engine::FileRead queue = engine::SafeFile::Read(dataDir_ / kQueueFile);
    if (queue.Ok()) {
        std::size_t at = 0;
        while (at < queue.content.size()) {
            std::size_t end = queue.content.find('\n', at);
            if (end == std::string::npos) end = queue.content.size();
            if (end > at) queue_.push_back(queue.content.substr(at, end - at));
            at = end + 1;
        }
    }
#ifndef __EMSCRIPTEN__
    if (!stop_) worker_ = std::thread([this] { Work(); });
#else
    engine::Log::Info("online leaderboard: this build keeps finished runs but does not send them");
#endif
}

OnlineClient::~OnlineClient() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    FlushLog();
}

void OnlineClient::Submit(const RunReport& run) {
    std::string body = RunBody(run);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(body));
        std::size_t bytes = 0;
        for (const std::string& queued : queue_)
            bytes += queued.size() + 1;
        while (queue_.size() > 1 && (queue_.size() > kMostQueued || bytes > kMostQueuedBytes)) {
            bytes -= queue_.front().size() + 1;
            queue_.erase(queue_.begin());
            messages_.emplace_back("online leaderboard: the queue is full; dropped its oldest run");
        }
        SaveQueueLocked();
        woken_ = true;
    }
    wake_.notify_all();
}

void OnlineClient::SetConnected(bool connected) {
    {
        std::lock_guard lock(mutex_);
        if (connected_ == connected) return;
        connected_ = connected;
        woken_ = connected;
        boardWanted_ = connected;
        if (!connected) board_.reset();
    }
    wake_.notify_all();
}

bool OnlineClient::Drain(double seconds) {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, std::chrono::duration<double>(seconds),
                   [this] { return !busy_ && (!woken_ || !connected_); });
    return queue_.empty();
}

void OnlineClient::RequestBoard() {
    {
        std::lock_guard lock(mutex_);
        boardWanted_ = true;
        woken_ = true;
    }
    wake_.notify_all();
}

std::optional<OnlineStanding> OnlineClient::Board() const {
    std::lock_guard lock(mutex_);
    return board_;
}

void OnlineClient::FetchBoard() {
    std::optional<OnlineStanding> board;
#ifndef __EMSCRIPTEN__
    const Answer answer = Send("GET", "/v1/leaderboard?limit=10", {}, true);
    if (answer.status == 200) {
        const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
        if (json.is_object() && json.contains("entries") && json["entries"].is_array()) {
            board.emplace();
            for (const auto& entry : json["entries"]) {
                if (!entry.is_object()) continue;
                OnlineStanding::Entry row;
                row.rank = entry.value("rank", 0);
                if (entry.contains("name") && entry["name"].is_string())
                    row.name = entry["name"].get<std::string>();
                row.score = entry.value("score", std::int64_t{0});
                board->entries.push_back(std::move(row));
            }
            if (json.contains("you") && json["you"].is_object()) {
                board->rank = json["you"].value("rank", 0);
                board->best = json["you"].value("best", std::int64_t{0});
            }
        }
    }
#endif
    std::lock_guard lock(mutex_);
    board_ = std::move(board);
}

std::size_t OnlineClient::Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void OnlineClient::FlushLog() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        if (messages_.empty()) return;
        lines.swap(messages_);
    }
    for (const std::string& line : lines)
        engine::Log::Info(line);
}

void OnlineClient::Say(std::string line) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(line));
}

void OnlineClient::SaveQueueLocked() {
    std::string content;
    for (const std::string& queued : queue_)
        content += queued + "\n";
    std::string error;
    if (!engine::SafeFile::WriteAtomically(dataDir_ / kQueueFile, content, error))
        messages_.push_back("online leaderboard: the queue could not be saved: " + error);
}

OnlineClient::Answer OnlineClient::Send(const char* method, const std::string& path,
                                        const std::string& body, bool authenticated) {
    Answer answer;
#ifndef __EMSCRIPTEN__
    // The address's own path, if any, is where the API lives.
    const std::size_t hostEnd = url_.find('/', url_.find("://") + 3);
    const std::string origin = url_.substr(0, hostEnd);
    std::string prefix = hostEnd == std::string::npos ? std::string{} : url_.substr(hostEnd);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    httplib::Client client(origin);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_write_timeout(10);
    httplib::Headers headers;
    if (authenticated) headers.emplace("Authorization", "Bearer " + player_ + ":" + secret_);
    const std::string target = prefix + path;
    httplib::Result result =
        std::string_view(method) == "POST"  ? client.Post(target, headers, body, "application/json")
        : std::string_view(method) == "PUT" ? client.Put(target, headers, body, "application/json")
                                            : client.Get(target, headers);
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
    }
#else
    (void)method;
    (void)path;
    (void)body;
    (void)authenticated;
#endif
    return answer;
}

bool OnlineClient::SignUp() {
    const Answer answer = Send("POST", "/v1/players", {}, false);
    const std::string id = StringField(answer.body, "player");
    const std::string secret = StringField(answer.body, "secret");
    if (answer.status != 201 || !IsHex(id, 32) || !IsHex(secret, 64)) {
        if (answer.status != 0)
            Say("online leaderboard: the server would not sign the player up (" +
                std::to_string(answer.status) + ")");
        return false;
    }
    std::string error;
    const std::string content = "{\"player\": \"" + id + "\", \"secret\": \"" + secret + "\"}\n";
    if (!engine::SafeFile::WriteAtomically(dataDir_ / kPlayerFile, content, error)) {
        // Without it the next launch would sign up a second player with none of these runs.
        Say("online leaderboard: the player could not be saved: " + error);
        return false;
    }
    player_ = id;
    secret_ = secret;
    return true;
}

void OnlineClient::Work() {
    bool named = name_.empty();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (woken_ && connected_); });
        if (stop_) break;
        woken_ = false;
        busy_ = true;
        lock.unlock();
        bool ready = !player_.empty() || SignUp();
        if (ready && !named) {
            const Answer answer = Send("PUT", "/v1/players/" + player_ + "/name",
                                       "{\"name\": " + JsonString(name_) + "}", true);
            named = answer.status == 200;
            if (answer.status >= 400 && answer.status != 429 && answer.status < 500) {
                Say("online leaderboard: the server refused the player name (" +
                    std::to_string(answer.status) + ")");
                named = true;
            }
        }
        lock.lock();
        while (ready && !stop_ && connected_ && !queue_.empty()) {
            const std::string body = queue_.front();
            lock.unlock();
            const Answer answer = Send("POST", "/v1/runs", body, true);
            lock.lock();
            const bool taken = answer.status == 200 || answer.status == 202;
            // A refusal other than "later" comes again for the same run: it goes.
            const bool refused = answer.status >= 400 && answer.status < 500 &&
                                 answer.status != 401 && answer.status != 429;
            if (!taken && !refused) {
                if (answer.status != 0)
                    messages_.push_back("online leaderboard: the server is busy (" +
                                        std::to_string(answer.status) + "); the run waits");
                break;
            }
            if (refused)
                messages_.push_back("online leaderboard: the server refused a run (" +
                                    std::to_string(answer.status) + "): " + answer.body);
            else
                messages_.push_back("online leaderboard: run sent, " +
                                    StringField(answer.body, "status"));
            boardWanted_ = true;
            if (!queue_.empty() && queue_.front() == body) queue_.erase(queue_.begin());
            SaveQueueLocked();
        }
        if (ready && boardWanted_ && connected_ && !stop_) {
            boardWanted_ = false;
            lock.unlock();
            FetchBoard();
            lock.lock();
        }
        busy_ = false;
        idle_.notify_all();
    }
}

}  // namespace sdk::games
