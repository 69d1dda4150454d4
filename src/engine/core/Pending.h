#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "engine/core/Task.h"
#include "engine/core/TaskFrameAllocator.h"
#include "engine/core/Time.h"

namespace engine {

template <class T>
class Completion;

namespace pending_detail {

template <class T>
struct State {
    std::optional<T> value;
    std::uint64_t frame = 0;  // when it was completed or abandoned
    bool over = false;
};

// The shared states come from the recycled task frames: an operation started in steady play
// allocates nothing.
template <class T>
struct Recycler {
    using value_type = T;
    Recycler() = default;
    template <class U>
    Recycler(const Recycler<U>&) noexcept {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(TaskFrameAllocator::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { TaskFrameAllocator::Free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const Recycler<U>&) const noexcept {
        return true;
    }
};

}  // namespace pending_detail

/// The result of an operation that completes later (a load, a network reply): the consumer's
/// side. A task awaits it with `co_await pending`, which resumes the task in the first frame
/// after the one in which the operation completed, with the value; or with no value when the
/// operation's Completion went away without completing (the producer is gone). Completing and
/// awaiting happen on the main thread. An empty Pending (default-made) resumes with no value.
template <class T>
class Pending {
public:
    Pending() = default;

    bool IsDone() const { return !state_ || state_->over; }
    /// The value, once completed; empty before and when abandoned.
    const std::optional<T>& Value() const {
        static const std::optional<T> none;
        return state_ ? state_->value : none;
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiter) const noexcept {
        TaskWait& wait = waiter.promise().wait;
        wait = {};
        wait.kind = TaskWaitKind::Poll;
        wait.context = state_.get();
        wait.poll = [](const void* context) {
            const auto* state = static_cast<const pending_detail::State<T>*>(context);
            return state == nullptr || (state->over && state->frame < Time::FrameCount());
        };
    }
    std::optional<T> await_resume() const { return Value(); }

private:
    friend class Completion<T>;
    explicit Pending(std::shared_ptr<pending_detail::State<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<pending_detail::State<T>> state_;
};

/// The producer's side: completes its Pending once. Completing again does nothing; dropping
/// it uncompleted abandons the Pending, whose waiter then resumes with no value.
template <class T>
class Completion {
public:
    Completion()
        : state_(std::allocate_shared<pending_detail::State<T>>(
              pending_detail::Recycler<pending_detail::State<T>>())) {}
    Completion(Completion&&) noexcept = default;
    Completion& operator=(Completion&& other) noexcept {
        if (this != &other) {
            Abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { Abandon(); }

    Pending<T> GetPending() const { return Pending<T>(state_); }
    bool IsDone() const { return !state_ || state_->over; }
    void Complete(T value) {
        if (IsDone()) return;
        state_->value = std::move(value);
        state_->over = true;
        state_->frame = Time::FrameCount();
    }

private:
    void Abandon() {
        if (IsDone()) return;
        state_->over = true;
        state_->frame = Time::FrameCount();
    }
    std::shared_ptr<pending_detail::State<T>> state_;
};

}  // namespace engine
