#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sdk::games {

/// A game the server allowed for: its seed, and the token a run of it is sent with.
struct GameSession {
    std::string id;
    std::uint32_t seed = 0;
};

/// A finished game as the leaderboard server takes it: its own input from its start to its
/// game over, so that the server can play it again.
struct RunReport {
    std::string version;
    std::uint32_t seed = 0;
    std::int64_t score = 0;
    /// Game overs in the replay: always one game now.
    int games = 1;
    /// The first-run guide showed at the launch.
    bool guide = false;
    /// The text --record writes.
    std::string replay;
    /// GameSession::id of the session the game was played on.
    std::string session;
    /// Played by the built-in player (--autoplay): ranked on that player's own board only.
    bool autoplay = false;
};

/// The online leaderboard as the server last listed it.
struct OnlineStanding {
    struct Entry {
        int rank = 0;
        /// Empty for a player without a name.
        std::string name;
        std::int64_t score = 0;
    };
    std::vector<Entry> entries;
    /// The player's own place and best score; rank 0 before their first accepted run.
    int rank = 0;
    std::int64_t best = 0;
    /// The player's runs the server has taken but not yet played again.
    int checking = 0;
    /// Games of this launch played without a session: never sent, so never ranked.
    int unranked = 0;
    /// The built-in player's board rather than the players'.
    bool autoplay = false;
};

/// The online leaderboard's client. Nothing is sent unless a server address was given. The
/// player's id and secret are made by the server on first use and kept in their own file in
/// the data directory; finished runs wait in a queue on disk until the server has taken them,
/// so a run made offline, or lost to a closed game, goes out on a later connection. A run the
/// server took is asked after until the server has played it again, and the board is listed
/// anew once it has. A game is ranked only when it started on a session the server gave: a few
/// are fetched ahead and kept on disk, so that games started offline can be ranked later.
///
/// The traffic never holds up a frame: natively it runs on a worker thread of its own; in a
/// page it goes through the browser's own requests, one at a time, moved on by Update().
class OnlineClient {
public:
    static constexpr const char* kPlayerFile = "online-player";
    static constexpr const char* kQueueFile = "online-queue";
    /// The server's address, kept for later launches.
    static constexpr const char* kServerFile = "online-server";
    /// Sessions fetched ahead, so that a game started offline can still be ranked later.
    static constexpr const char* kSessionsFile = "online-sessions";
    /// The most unused sessions kept.
    static constexpr std::size_t kMostSessions = 3;
    /// A session closer to its end than this is not started on: its game could not reach the
    /// server in time.
    static constexpr std::chrono::minutes kSessionMargin{60};
    /// The most runs kept waiting; the oldest goes first when a new one finds the queue full.
    static constexpr std::size_t kMostQueued = 20;
    /// And the most bytes they may take together, well under what a save may hold.
    static constexpr std::size_t kMostQueuedBytes = 3 * 1024 * 1024;

    /// Why `url` cannot be a server's address (https, or http to this machine only: localhost,
    /// 127.0.0.0/8 or [::1]; a host; no spaces); empty when it can.
    static std::string UrlProblem(std::string_view url);
    /// Why `name` cannot be a display name, the server's rules: 1 to 20 UTF-8 code points, no
    /// control characters, no space at either end. Empty when it can.
    static std::string NameProblem(std::string_view name);
    /// The address kept in `dataDir`, or empty (also for one that is not an address: it is
    /// reported and ignored).
    static std::string StoredUrl(const std::filesystem::path& dataDir);
    /// Keeps `url` for later launches; empty forgets it. False, with `error`, when it cannot.
    static bool StoreUrl(const std::filesystem::path& dataDir, const std::string& url,
                         std::string& error);
    /// The body the server takes for a run: JSON, the replay zlib-compressed and base64.
    static std::string RunBody(const RunReport& run);

    /// The most runs asked after at once; more and the oldest is no longer followed.
    static constexpr std::size_t kMostChecked = 8;

    /// Reads the stored player and queue from `dataDir` and, natively, starts the worker,
    /// which signs up (when there is no player yet), sets `name` (when given) and sends the
    /// queue as soon as it may.
    /// A server that could not be reached, or was busy, is tried again after `firstRetry`, then
    /// after twice as long each time, up to five minutes; sooner on any wake. A request whose
    /// answer has not come whole within `mostAnswerTime` is cut and counts as no answer.
    OnlineClient(std::string url, std::filesystem::path dataDir, std::string name = {},
                 std::chrono::milliseconds firstRetry = std::chrono::seconds(15),
                 std::chrono::milliseconds mostAnswerTime = std::chrono::seconds(20));
    /// Stops the worker; a request under way ends with its timeout at most (in a page it is
    /// left to finish on its own).
    ~OnlineClient();
    OnlineClient(const OnlineClient&) = delete;
    OnlineClient& operator=(const OnlineClient&) = delete;

    /// Hands the run to the worker, which packs it, queues it on disk and sends it: the frame
    /// that calls this does no more than a copy.
    void Submit(const RunReport& run);
    /// Takes one stored, unused, unexpired session for a game about to start and marks it used
    /// on disk before returning it; empty when none is left (or it cannot be marked). Main
    /// thread; never waits on the network. The worker fetches another in its place.
    std::optional<GameSession> TakeSession();
    /// A finished game that had no session: it is not sent; the board screen says "played
    /// offline: not ranked" for it.
    void CountUnranked();
    /// Games of this launch counted by CountUnranked().
    int Unranked() const;
    /// Sessions stored for later games.
    std::size_t StoredSessions() const;
    /// The built-in player's board is listed instead of the players' (--autoplay launches).
    void ListAutoplayBoard(bool autoplay);
    /// Whether the worker may send: while offline it keeps the queue and waits; going online
    /// wakes it.
    void SetConnected(bool connected);
    /// Waits until the queue is empty or the worker gave up for now, at most `seconds`; true
    /// when the queue is empty. Runs still being checked are not waited for. A request still
    /// under way when it gives up is cut at once by the destructor, with no wait of its own.
    bool Drain(double seconds);
    /// Asks the worker to list the board again (it does after every run it sent, too).
    void RequestBoard();
    /// The board as last listed; empty before that, and once the server could not be reached
    /// or the internet went away.
    std::optional<OnlineStanding> Board() const;
    /// Changes whenever Board() does.
    unsigned Listings() const;
    /// Runs waiting to be sent (those still being packed included).
    std::size_t Queued() const;
    /// Call once a frame on the main thread: writes the traffic's messages to the log and, in
    /// a page, sends the next request or takes the answer of the last.
    void Update();

private:
    using Clock = std::chrono::steady_clock;
    enum class Step { SignUp, Name, Session, Run, Verdict, Board };
    struct Request {
        Step step = Step::Board;
        const char* method = "GET";
        std::string path;
        std::string body;
        bool authenticated = true;
    };
    struct Answer {
        int status = 0;  // 0: no answer
        std::string body;
    };
    /// A run the server took and has not played again yet.
    struct Checking {
        std::string run;
        int asked = 0;
        Clock::time_point due;
    };
    struct Fetch;
    struct StoredSession {
        GameSession session;
        /// Unix milliseconds, by this device's clock.
        std::int64_t expires = 0;
    };
    struct Message {
        bool warning = false;
        std::string text;
    };

    /// What to send next, if anything may go now; otherwise `wakeAt` is lowered to when a
    /// run is next asked after.
    std::optional<Request> NextLocked(Clock::time_point now, Clock::time_point& wakeAt);
    /// Takes the server's answer to `request`.
    void TakeLocked(const Request& request, const Answer& answer, Clock::time_point now);
    /// Nothing more for now: the next try comes after a growing wait.
    void TryAgainLaterLocked(Clock::time_point now);
#ifdef __EMSCRIPTEN__
    void StartFetch(Request request);
#else
    void Work();
    void WorkLoop(std::unique_lock<std::mutex>& lock);
    Answer Send(const Request& request);
    /// Cuts a request that has gone on past its deadline, headers and all.
    void Watch();
#endif
    void FlushLog();
    /// Packs the runs handed over by Submit() into the queue; the lock is let go meanwhile.
    void PackLocked(std::unique_lock<std::mutex>& lock);
    /// Marks the queue for saving: SaveQueue() writes it, outside the lock.
    void SaveQueueLocked();
    /// Writes the queue when it changed; called without the lock.
    void SaveQueue();
    /// Reads the player, the queue and the sessions kept on disk.
    void LoadFiles();
    void TakeRunAnswerLocked(const Request& request, const Answer& answer, Clock::time_point now);
    void TakeSessionAnswerLocked(const Answer& answer, Clock::time_point now);
    /// Forgets sessions too close to their end; true when one went.
    bool DropExpiredLocked();
    bool SaveSessionsLocked(std::string& error);

    /// The server's address without a trailing slash: the API's paths follow it.
    const std::string url_;
    const std::filesystem::path dataDir_;
    std::string name_;
    const std::chrono::milliseconds firstRetry_;
    const std::chrono::milliseconds mostAnswerTime_;
    Clock::duration retryDelay_ = Clock::duration::zero();
    Clock::time_point retryAt_ = Clock::time_point::max();
    std::string player_;
    std::string secret_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::string> queue_;
    /// Runs handed over and not yet packed into the queue.
    std::vector<RunReport> unpacked_;
    /// The queue changed since it was last written.
    bool queueDirty_ = false;
    /// One write of the queue at a time, in the order of its changes.
    std::mutex saveMutex_;
    std::vector<Message> messages_;
    /// Another copy of the game saves in the data folder: this one writes none of these
    /// files, signs nobody up and sends none of the runs queued there.
    bool readOnly_ = false;
    /// A file there that could not be read is left exactly as it is: it is never written.
    bool queueKept_ = false;
    bool sessionsKept_ = false;
    std::vector<StoredSession> sessions_;
    /// The server answered a session request in a way asking again would not change.
    bool sessionsRefused_ = false;
    int unranked_ = 0;
    bool autoplayBoard_ = false;
    /// Nothing goes out before the first word that the internet is reachable.
    bool connected_ = false;
    bool stop_ = false;
    /// Nothing is sent this launch (the player file is not one of ours, or could not be kept).
    bool quiet_ = false;
    bool woken_ = true;
#ifndef __EMSCRIPTEN__
    /// The worker has a request under way.
    bool busy_ = false;
    /// Cuts the request under way, for an exit that cannot wait for a slow server.
    std::function<void()> abortSending_;
    /// A Drain() before the exit ran out of time with a request under way.
    bool exitWaited_ = false;
    /// When the request under way must have ended, its answer read.
    Clock::time_point sendUntil_ = Clock::time_point::max();
    /// The socket of the request under way; -1 when there is none.
    int socket_ = -1;
    std::condition_variable watch_;
    std::thread watchdog_;
#endif
    bool boardWanted_ = true;
    /// A board answer with fields of the wrong type was warned of.
    bool boardUnreadSaid_ = false;
    bool named_ = true;
    std::vector<Checking> checking_;
    std::optional<OnlineStanding> board_;
    unsigned listings_ = 0;
    std::thread worker_;
    /// A page's request under way.
    Fetch* fetch_ = nullptr;
};

}  // namespace sdk::games
