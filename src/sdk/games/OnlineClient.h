#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sdk::games {

/// A finished run as the leaderboard server takes it: the session's input from the launch up
/// to that run's last game over, so that the server can play it again.
struct RunReport {
    std::string version;
    std::uint32_t seed = 0;
    std::int64_t score = 0;
    /// Game overs in the replay; it ends in the last of them.
    int games = 0;
    /// The first-run guide showed at the launch.
    bool guide = false;
    /// The text --record writes.
    std::string replay;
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
};

/// The online leaderboard's client. Nothing is sent unless a server address was given. The
/// player's id and secret are made by the server on first use and kept in their own file in
/// the data directory; finished runs wait in a queue on disk until the server has taken them,
/// so a run made offline, or lost to a closed game, goes out on a later connection.
///
/// Natively the traffic runs on a worker thread of its own and never holds up a frame. The
/// browser build keeps the queue but sends nothing.
class OnlineClient {
public:
    static constexpr const char* kPlayerFile = "online-player";
    static constexpr const char* kQueueFile = "online-queue";
    /// The server's address, kept for later launches.
    static constexpr const char* kServerFile = "online-server";
    /// The most runs kept waiting; the oldest goes first when a new one finds the queue full.
    static constexpr std::size_t kMostQueued = 20;
    /// And the most bytes they may take together, well under what a save may hold.
    static constexpr std::size_t kMostQueuedBytes = 3 * 1024 * 1024;

    /// Why `url` cannot be a server's address (http or https, a host, no spaces); empty when it
    /// can.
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

    /// Reads the stored player and queue from `dataDir` and, natively, starts the worker,
    /// which signs up (when there is no player yet), sets `name` (when given) and sends the
    /// queue as soon as it may.
    OnlineClient(std::string url, std::filesystem::path dataDir, std::string name = {});
    /// Stops the worker; a request under way ends with its timeout at most.
    ~OnlineClient();
    OnlineClient(const OnlineClient&) = delete;
    OnlineClient& operator=(const OnlineClient&) = delete;

    /// Queues the run on disk and wakes the worker to send it.
    void Submit(const RunReport& run);
    /// Whether the worker may send: while offline it keeps the queue and waits; going online
    /// wakes it.
    void SetConnected(bool connected);
    /// Waits until the queue is empty or the worker gave up for now, at most `seconds`; true
    /// when the queue is empty.
    bool Drain(double seconds);
    /// Asks the worker to list the board again (it does after every run it sent, too).
    void RequestBoard();
    /// The board as last listed; empty before that, and once the server could not be reached
    /// or the internet went away.
    std::optional<OnlineStanding> Board() const;
    /// Runs waiting to be sent.
    std::size_t Queued() const;
    /// Writes the worker's messages to the log; call on the main thread, e.g. once a frame.
    void FlushLog();

private:
    struct Answer {
        int status = 0;  // 0: no answer
        std::string body;
    };

    void Work();
    Answer Send(const char* method, const std::string& path, const std::string& body,
                bool authenticated);
    bool SignUp();
    void FetchBoard();
    void SaveQueueLocked();
    void Say(std::string line);

    const std::string url_;
    const std::filesystem::path dataDir_;
    std::string name_;
    std::string player_;
    std::string secret_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::string> queue_;
    std::vector<std::string> messages_;
    /// Nothing goes out before the first word that the internet is reachable.
    bool connected_ = false;
    bool stop_ = false;
    bool woken_ = true;
    bool busy_ = false;
    bool boardWanted_ = true;
    std::optional<OnlineStanding> board_;
    std::thread worker_;
};

}  // namespace sdk::games
