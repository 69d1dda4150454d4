#include "engine/storage/SaveQueue.h"

#include <exception>
#include <system_error>
#include <utility>

#if DROP_ELEVEN_SAVE_THREAD
#include <pthread.h>
#include <signal.h>
#endif

namespace engine {

SaveQueue::SaveQueue(Write write) : write_(std::move(write)) {}

SaveQueue::~SaveQueue() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SaveQueue::Submit(std::string content, std::uint64_t generation) {
#if DROP_ELEVEN_SAVE_THREAD
    if (!thread_.joinable() && !threadFailed_) {
        // Signals stay with the main thread, whose handlers end the loop; the writer inherits
        // this mask.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            thread_ = std::thread(&SaveQueue::Run, this);
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the saves are written here instead.
            threadFailed_ = true;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (!threadFailed_) {
        {
            std::lock_guard lock(mutex_);
            waiting_ = std::move(content);
            waitingGeneration_ = generation;
        }
        wake_.notify_one();
        return;
    }
#endif
    // Nothing to write on but this thread: the write has ended when Submit returns, and its
    // outcome waits for TakeOutcomes like one from the writer thread.
    std::string error;
    const bool written = WriteGuarded(content, error);
    std::lock_guard lock(mutex_);
    outcomes_.push_back({generation, written, written ? std::string() : error});
    hasOutcomes_.store(true, std::memory_order_release);
}

bool SaveQueue::WriteGuarded(const std::string& content, std::string& error) {
    // A throw on the writer thread would end the game: it is a failed save instead.
    try {
        return write_(content, error);
    } catch (const std::exception& thrown) {
        error = thrown.what();
        return false;
    }
}

void SaveQueue::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && !waiting_; });
}

bool SaveQueue::Busy() const {
    std::lock_guard lock(mutex_);
    return running_ || waiting_.has_value();
}

void SaveQueue::TakeOutcomes(std::vector<Outcome>& into) {
    into.clear();
    std::lock_guard lock(mutex_);
    // Swapping hands the emptied buffer back, so after the first few saves neither side
    // allocates for it.
    std::swap(into, outcomes_);
    hasOutcomes_.store(false, std::memory_order_release);
}

void SaveQueue::Run() {
    std::string content;
    std::string error;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return waiting_ || closing_; });
        // Closing still writes what waits.
        if (!waiting_) return;
        content.swap(*waiting_);
        waiting_.reset();
        const std::uint64_t generation = waitingGeneration_;
        running_ = true;
        lock.unlock();

        error.clear();
        const bool written = WriteGuarded(content, error);

        lock.lock();
        running_ = false;
        outcomes_.push_back({generation, written, written ? std::string() : error});
        hasOutcomes_.store(true, std::memory_order_release);
        if (!waiting_) idle_.notify_all();
    }
}

}  // namespace engine
