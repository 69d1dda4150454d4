#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A browser build without pthreads cannot start a thread; there each write runs in Submit.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define DROP_ELEVEN_SAVE_THREAD 0
#else
#define DROP_ELEVEN_SAVE_THREAD 1
#endif

namespace engine {

/// Writes snapshots of one file's content on a thread of its own, so that the syncs of a save
/// never hold up the frame that asked for it. One write runs at a time. A snapshot handed in
/// while one runs waits behind it, and a newer one takes the waiting one's place: snapshots
/// reach the disk in the order they were taken and the newest always last. Each snapshot is
/// the whole content, so the one that is replaced before it started loses nothing.
class SaveQueue {
public:
    /// Writes `content` in full, or returns false with `error` set. Runs on the queue's thread.
    using Write = std::function<bool(std::string_view content, std::string& error)>;

    /// How one write ended.
    struct Outcome {
        std::uint64_t generation;
        bool written;
        std::string error;
    };

    explicit SaveQueue(Write write);
    /// Lets the running and the waiting write finish first: nothing handed in is dropped.
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    /// Hands over `content`, taken at `generation` (a number that grows with every change), and
    /// returns at once. The thread starts on the first call. Without threads (or when none can
    /// be started), writes it first.
    void Submit(std::string content, std::uint64_t generation);
    /// Blocks until no write runs or waits.
    void Wait();
    /// True while a write runs or waits.
    bool Busy() const;
    /// True when a write has ended since the last TakeOutcomes; no lock, so cheap every frame.
    bool HasOutcomes() const { return hasOutcomes_.load(std::memory_order_acquire); }
    /// Moves the outcomes of the writes ended since the last call into `into` (cleared first),
    /// oldest first.
    void TakeOutcomes(std::vector<Outcome>& into);

private:
    void Run();
    bool WriteGuarded(const std::string& content, std::string& error);

    Write write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // the thread: a snapshot waits, or the queue closes
    std::condition_variable idle_;  // Wait: the last write ended
    std::optional<std::string> waiting_;
    std::uint64_t waitingGeneration_ = 0;
    bool running_ = false;
    bool closing_ = false;
    std::vector<Outcome> outcomes_;
    std::atomic<bool> hasOutcomes_{false};
    std::thread thread_;
#if DROP_ELEVEN_SAVE_THREAD
    /// The writer thread could not be started: every save is written on the caller's thread.
    bool threadFailed_ = false;
#endif
};

}  // namespace engine
