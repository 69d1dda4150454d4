/*
 * Sends finished runs to a leaderboard server and fetches its ranking, one request at a time.
 * Submit, SetConnected and RequestBoard change the shared state under mutex_ and wake the sender;
 * NextLocked picks the next request from that state and TakeLocked applies the answer to it.
 * Natively the Work thread drives this loop through Send, while on a web page Update drives it
 * each frame through StartFetch. Runs wait in a queue that is also kept on disk, so they outlast a
 * restart. Log lines gather in messages_ until FlushLog writes them from Update or the destructor.
 */
#include "sdk/games/OnlineClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/FileRead.h"
#include "engine/storage/SafeFile.h"
#include "sdk/common/PlayerName.h"
#include "sdk/common/RunPacking.h"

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

// Gives the first line of the file, or an empty string for no address. A file that cannot be read
// gives that quietly; one whose first line fails UrlProblem also logs a warning.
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
    // An empty address removes the file instead of writing an empty line, which StoredUrl would
    // report as a bad address on the next start.
    if (url.empty()) {
        std::error_code ignored;
        std::filesystem::remove(dataDir / kServerFile, ignored);
        return true;
    }
    return engine::SafeFile::WriteAtomically(dataDir / kServerFile, url + "\n", error);
}

// The result has to stay on a single line, because the queue file keeps one body per line and the
// constructor splits it at newlines. The replay is deflated first and then turned into base64,
// which makes the binary data fit in a JSON string.
std::string OnlineClient::RunBody(const RunReport& run) {
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"version\": \"%s\", \"seed\": %u, \"score\": %lld, \"games\": %d, "
                  "\"guide\": %s, \"replay\": \"",
                  run.version.c_str(), static_cast<unsigned>(run.seed),
                  static_cast<long long>(run.score), run.games, run.guide ? "true" : "false");
    return head + sdk::EncodeBase64(sdk::Deflate(run.replay)) + "\"}";
}

#ifdef __EMSCRIPTEN__
/// A page's request. The browser's callback only keeps the answer: the frame takes it (files
/// are written then, and a page's file sync must wait on the game's own stack). A client gone
/// first leaves it to the callback to free.
struct OnlineClient::Fetch {
    OnlineClient* client = nullptr;
    Request request;
    // The headers hold a pointer into this string, and the browser's request holds pointers into
    // the headers and the request body, so all of them live here until the answer has come.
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
        // Frees the fetch together with its data, so the status and the body are copied out before
        // it.
        emscripten_fetch_close(fetch);
        if (self->client == nullptr)
            delete self;
        else
            self->done = true;
    }
};
#endif

OnlineClient::OnlineClient(std::string url, std::filesystem::path dataDir, std::string name,
                           std::chrono::milliseconds firstRetry)
    : url_(url.substr(0, url.find_last_not_of('/') + 1)),
      dataDir_(std::move(dataDir)),
      name_(std::move(name)),
      firstRetry_(firstRetry) {
    // With no name there is nothing to send, so that step counts as done. Otherwise the name is
    // sent again in each run of the game, as this flag is not stored.
    named_ = name_.empty();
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
    // Restores the unsent runs oldest first. Blank lines are skipped, and a last line without its
    // newline still counts.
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
    // Started last, once the fields above are filled, because the thread begins to use them at
    // once.
    if (!stop_) worker_ = std::thread([this] { Work(); });
#endif
}

// A request under way on the worker is waited for, and Work still applies its answer before it
// sees stop_, so a run the server has just taken leaves the queue file too.
OnlineClient::~OnlineClient() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
#ifdef __EMSCRIPTEN__
    // Closing a request under way would not stop the browser writing its answer into it.
    if (fetch_ != nullptr && fetch_->done)
        delete fetch_;
    else if (fetch_ != nullptr)
        fetch_->client = nullptr;
#endif
    // After the join, so the worker's last messages are written as well.
    FlushLog();
}

void OnlineClient::Submit(const RunReport& run) {
    // Packing the replay takes time, so it happens before the lock and does not hold up the sender
    // or the readers.
    std::string body = RunBody(run);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(body));
        std::size_t bytes = 0;
        // Counts what the queue file will hold, with one newline per run: bodies of 10, 20 and 30
        // bytes make 63. The newest run stays even when it exceeds the byte limit alone, since the
        // loop stops at one entry.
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

// Waits up to `seconds` for the sender to run out of work and returns whether all runs have left
// the queue. False therefore also covers being offline or waiting for a retry. Runs the server has
// yet to judge are not waited for.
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
                return queue_.empty();
        }
        emscripten_sleep(10);
    }
#else
    std::unique_lock lock(mutex_);
    // Both flags are needed: just after Submit the worker is not busy yet, but woken_ shows that
    // work is waiting for it.
    idle_.wait_for(lock, std::chrono::duration<double>(seconds),
                   [this] { return !busy_ && (!woken_ || !connected_); });
    return queue_.empty();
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
    // Filled in at each call, because the number of runs under check changes without a new table
    // arriving.
    if (board) board->checking = static_cast<int>(checking_.size());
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
    return queue_.size();
}

void OnlineClient::Update() {
#ifdef __EMSCRIPTEN__
    std::optional<Request> next;
    {
        std::lock_guard lock(mutex_);
        if (fetch_ != nullptr && fetch_->done) {
            // The finished answer is applied before the next request is chosen, since it decides
            // what that request is. wakeAt goes unused here: the next frame simply asks again.
            TakeLocked(fetch_->request, fetch_->answer, Clock::now());
            delete fetch_;
            fetch_ = nullptr;
        }
        Clock::time_point wakeAt = Clock::time_point::max();
        if (fetch_ == nullptr && !stop_) next = NextLocked(Clock::now(), wakeAt);
    }
    // Outside the lock, because StartFetch takes the same mutex.
    if (next) StartFetch(std::move(*next));
#endif
    FlushLog();
}

void OnlineClient::FlushLog() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        if (messages_.empty()) return;
        // Swapped out under the lock and logged after it, so writing the log never holds up the
        // sender.
        lines.swap(messages_);
    }
    for (const std::string& line : lines)
        engine::Log::Info(line);
}

// The caller holds mutex_. The whole file is rewritten from queue_ each time; a failed write is
// only reported, and the runs in memory are still sent.
void OnlineClient::SaveQueueLocked() {
    std::string content;
    for (const std::string& queued : queue_)
        content += queued + "\n";
    std::string error;
    if (!engine::SafeFile::WriteAtomically(dataDir_ / kQueueFile, content, error))
        messages_.push_back("online leaderboard: the queue could not be saved: " + error);
}

// Picks the next request, with mutex_ held: sign-up, name, oldest run, a verdict that is due, then
// the table. Sign-up leads because the others are sent in the player's name. With nothing to send
// it returns nullopt and lowers wakeAt to the next moment worth looking again; offline or stopped
// it leaves wakeAt as passed in.
std::optional<OnlineClient::Request> OnlineClient::NextLocked(Clock::time_point now,
                                                              Clock::time_point& wakeAt) {
    if (stop_ || !connected_) return std::nullopt;
    if (!woken_ && now >= retryAt_) {
        // The retry wait is over. Resetting the time makes it fire once, not on each later call.
        woken_ = true;
        retryAt_ = Clock::time_point::max();
    }
    if (woken_) {
        if (player_.empty()) return Request{Step::SignUp, "POST", "/v1/players", {}, false};
        if (!named_)
            return Request{Step::Name, "PUT", "/v1/players/" + player_ + "/name",
                           "{\"name\": " + JsonString(name_) + "}"};
        if (!queue_.empty()) return Request{Step::Run, "POST", "/v1/runs", queue_.front()};
    }
    // Outside the woken_ test on purpose: verdicts follow their own times and are asked for even
    // while a failed request waits for its retry.
    for (const Checking& checking : checking_) {
        if (checking.due <= now)
            return Request{Step::Verdict, "GET", "/v1/runs/" + checking.run, {}};
        wakeAt = std::min(wakeAt, checking.due);
    }
    if (woken_ && boardWanted_ && !player_.empty())
        return Request{Step::Board, "GET", "/v1/leaderboard?limit=10", {}};
    // Nothing is left to do now. This is also what lets Drain see the sender as idle.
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

// Applies an answer to the state NextLocked reads, with mutex_ held. Each case must either settle
// its step or put it off; a path that did neither would have NextLocked choose the same request
// again at once, without a pause.
void OnlineClient::TakeLocked(const Request& request, const Answer& answer, Clock::time_point now) {
    const int status = answer.status;
    // No answer, a server error or "not so fast": tried again after a wait, or on the next wake.
    const bool later = status == 0 || status == 429 || status >= 500;
    switch (request.step) {
        case Step::SignUp: {
            const std::string id = StringField(answer.body, "player");
            const std::string secret = StringField(answer.body, "secret");
            if (status != 201 || !IsHex(id, 32) || !IsHex(secret, 64)) {
                // Status 0 means no answer came at all. It is not logged, or a long spell without
                // a connection would fill the log with one line per try.
                if (status != 0)
                    messages_.push_back(
                        "online leaderboard: the server would not sign the player up (" +
                        std::to_string(status) + ")");
                TryAgainLaterLocked(now);
                return;
            }
            std::string error;
            const std::string content =
                "{\"player\": \"" + id + "\", \"secret\": \"" + secret + "\"}\n";
            // Stored before player_ is set, so no run is sent under an identity that is not yet on
            // disk.
            if (!engine::SafeFile::WriteAtomically(dataDir_ / kPlayerFile, content, error)) {
                // Without it the next launch would sign up a second player with none of these runs.
                messages_.push_back("online leaderboard: the player could not be saved: " + error);
                stop_ = true;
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
                messages_.push_back("online leaderboard: the server refused the player name (" +
                                    std::to_string(status) + ")");
            // A refusal settles the step too: the same name would be refused again, and the runs
            // behind it in the order would never be sent.
            named_ = true;
            return;
        case Step::Run: {
            const bool taken = status == 200 || status == 202;
            // A refusal other than "later" comes again for the same run: it goes. An unknown
            // player (401) keeps the run: the player file may come back.
            if (!taken && (later || status == 401)) {
                if (status != 0)
                    messages_.push_back("online leaderboard: the server did not take the run (" +
                                        std::to_string(status) + "); it waits");
                TryAgainLaterLocked(now);
                return;
            }
            if (!taken) {
                messages_.push_back("online leaderboard: the server refused a run (" +
                                    std::to_string(status) + "): " + answer.body);
            } else {
                const std::string verdict = StringField(answer.body, "status");
                const std::string run = StringField(answer.body, "run");
                messages_.push_back("online leaderboard: run sent, " + verdict);
                // The server has the run but has not judged it, so its id is kept for asking
                // later. When the list is full the oldest id gives way; that run stays sent, only
                // its verdict goes unreported.
                if (verdict == "pending" && IsHex(run, 32)) {
                    if (checking_.size() >= kMostChecked) checking_.erase(checking_.begin());
                    checking_.push_back({run, 0, now + CheckDelay(0)});
                } else if (verdict == "refused") {
                    messages_.push_back("online leaderboard: the server will not rank the run: " +
                                        StringField(answer.body, "reason"));
                }
            }
            boardWanted_ = true;
            // The server has dealt with a run, so the next failure starts again from the shortest
            // wait.
            retryDelay_ = Clock::duration::zero();
            // Submit may have dropped this run from a full queue while the request was under way.
            // The front is then a different, unsent run and has to stay.
            if (!queue_.empty() && queue_.front() == request.body) queue_.erase(queue_.begin());
            SaveQueueLocked();
            return;
        }
        case Step::Verdict: {
            // The path ends in the run's id. All ids here are 32 digits long, so a matching ending
            // is a match of the whole id.
            auto checking =
                std::find_if(checking_.begin(), checking_.end(),
                             [&](const Checking& c) { return request.path.ends_with(c.run); });
            if (checking == checking_.end()) return;
            // Parsing without exceptions: a body that is not JSON gives a value that is no object,
            // and the verdict stays empty.
            const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
            const std::string verdict =
                status == 200 && json.is_object() ? json.value("status", std::string{}) : "";
            // The count rises only for an answer that leaves the matter open, and the twentieth of
            // those ends the asking. Any other answer, a 404 for instance, falls through and drops
            // the run without a message.
            if ((later || verdict == "pending") && ++checking->asked < kMostAsked) {
                checking->due = now + CheckDelay(checking->asked);
                return;
            }
            if (verdict == "accepted") {
                messages_.push_back("online leaderboard: the server played the run again; " +
                                    std::to_string(json.value("score", std::int64_t{0})) +
                                    " is ranked");
                boardWanted_ = true;
                // The sender may be asleep between verdicts with woken_ false, and NextLocked
                // would then pass over the table asked for here.
                woken_ = true;
            } else if (verdict == "refused") {
                messages_.push_back("online leaderboard: the server will not rank the run: " +
                                    json.value("reason", std::string{}));
            } else if (later || verdict == "pending") {
                messages_.push_back(
                    "online leaderboard: stopped asking after a run the server "
                    "has not played again yet");
            }
            checking_.erase(checking);
            return;
        }
        case Step::Board: {
            // Cleared whatever the answer is, so a failed fetch is not repeated until something
            // asks for the table again.
            boardWanted_ = false;
            std::optional<OnlineStanding> board;
            const nlohmann::json json = status == 200
                                            ? nlohmann::json::parse(answer.body, nullptr, false)
                                            : nlohmann::json();
            if (json.is_object() && json.contains("entries") && json["entries"].is_array()) {
                board.emplace();
                for (const auto& entry : json["entries"]) {
                    if (!entry.is_object()) continue;
                    OnlineStanding::Entry row;
                    // A missing rank or score counts as 0, and a missing name stays empty, so an
                    // incomplete entry still gets its row.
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
            if (later) woken_ = false;
            // After a failure `board` is empty and replaces the old table, so Board() reports none
            // instead of an outdated one.
            board_ = std::move(board);
            ++listings_;
            return;
        }
    }
}

#ifndef __EMSCRIPTEN__
// The worker's loop. It holds mutex_ throughout except while it waits and during Send, so the
// game's calls are never blocked by the network.
void OnlineClient::Work() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        Clock::time_point wakeAt = Clock::time_point::max();
        std::optional<Request> request = NextLocked(Clock::now(), wakeAt);
        if (!request) {
            busy_ = false;
            idle_.notify_all();
            // connected_ is part of the test because NextLocked returns nothing while offline;
            // with woken_ alone the wait would end at once and the loop would spin.
            const auto due = [this] { return stop_ || (woken_ && connected_); };
            // With no time set a plain wait is used, as waiting until the clock's maximum may
            // overflow inside the standard library. When a timed wait runs out, the loop goes
            // round and asks NextLocked again.
            if (wakeAt == Clock::time_point::max())
                wake_.wait(lock, due);
            else
                wake_.wait_until(lock, wakeAt, due);
            continue;
        }
        // Set before the lock is released: a verdict is fetched with woken_ false, and Drain would
        // otherwise take the sender for idle.
        busy_ = true;
        lock.unlock();
        const Answer answer = Send(*request);
        lock.lock();
        TakeLocked(*request, answer, Clock::now());
    }
    busy_ = false;
    idle_.notify_all();
}

// Runs without the lock. It may read player_ and secret_ because, once the constructor is done,
// they change only in TakeLocked, which this same thread calls.
OnlineClient::Answer OnlineClient::Send(const Request& request) {
    Answer answer;
    // The address's own path, if any, is where the API lives.
    const std::size_t hostEnd = url_.find('/', url_.find("://") + 3);
    const std::string origin = url_.substr(0, hostEnd);
    const std::string prefix = hostEnd == std::string::npos ? std::string{} : url_.substr(hostEnd);
    httplib::Client client(origin);
    // In seconds. The limits keep a silent server from holding the worker for good, and with it
    // the destructor that joins it.
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_write_timeout(10);
    httplib::Headers headers;
    if (request.authenticated)
        headers.emplace("Authorization", "Bearer " + player_ + ":" + secret_);
    const std::string target = prefix + request.path;
    const std::string_view method = request.method;
    httplib::Result result =
        method == "POST"  ? client.Post(target, headers, request.body, "application/json")
        : method == "PUT" ? client.Put(target, headers, request.body, "application/json")
                          : client.Get(target, headers);
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
    }
    return answer;
}
#else
// The Fetch made here is freed by Update or the destructor once its answer is in, or by its own
// callback when the client has gone first.
void OnlineClient::StartFetch(Request request) {
    auto* fetch = new Fetch{this, std::move(request), {}, {}, false, {}};
    fetch->headers = {"Content-Type", "application/json"};
    if (fetch->request.authenticated) {
        fetch->authorization = "Bearer " + player_ + ":" + secret_;
        fetch->headers.push_back("Authorization");
        fetch->headers.push_back(fetch->authorization.c_str());
    }
    // The browser interface reads the headers as name and value pairs up to a null pointer.
    fetch->headers.push_back(nullptr);
    const std::string target = url_ + fetch->request.path;
    emscripten_fetch_attr_t attributes;
    emscripten_fetch_attr_init(&attributes);
    std::strncpy(attributes.requestMethod, fetch->request.method,
                 sizeof attributes.requestMethod - 1);
    // Straight to the server: answers are never cached.
    attributes.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
    attributes.timeoutMSecs = 10000;
    attributes.requestHeaders = fetch->headers.data();
    if (!fetch->request.body.empty()) {
        attributes.requestData = fetch->request.body.data();
        attributes.requestDataSize = fetch->request.body.size();
    }
    attributes.userData = fetch;
    // An HTTP error status arrives through onerror, so both callbacks lead to Done, which keeps
    // the status for TakeLocked to judge.
    attributes.onsuccess = &Fetch::Done;
    attributes.onerror = &Fetch::Done;
    {
        std::lock_guard lock(mutex_);
        // Set before the request starts, so Update begins no second one and Drain knows that one
        // is under way.
        fetch_ = fetch;
    }
    emscripten_fetch(&attributes, target.c_str());
}
#endif

}  // namespace sdk::games
