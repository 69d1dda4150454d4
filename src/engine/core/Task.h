#pragma once

#include <exception>
#include <utility>

#include "engine/core/Coroutine.h"
#include "engine/core/TaskFrameAllocator.h"
#include "engine/core/TaskWait.h"

namespace engine {

/// A timed task: a coroutine that a component starts with StartTask and the engine resumes in
/// the task stage of a frame once its wait is over, in start order.
///
/// It may `co_await`: WaitForSeconds (scaled time), WaitForRealSeconds (the clock), NextFrame,
/// WaitForTask (another task's end), WaitUntil (a condition, checked once a frame),
/// WaitForTween (a tween's end: completed or killed), WaitForEvent (the next raise of an
/// Event) and a Pending<T> (an operation that completes later, with its value). Every wait
/// lasts at least until the next frame, and none allocates.
///
/// It ends when it returns or throws (logged), when it is stopped by its handle or with all
/// its owner's tasks, or when its owner's object is deactivated or destroyed; its frame is
/// destroyed then, and each wait leaves what it waited on. When the thing waited on goes first,
/// the waiter goes on, told so where it can tell: a stopped or ended task counts as ended, a
/// killed tween or a lost tween target reports Killed, a destroyed Event reports Gone, a
/// dropped Completion gives no value. A wait never touches what has been freed.
///
/// A Task that is never started is simply discarded.
class Task {
public:
    struct promise_type {
        TaskWait wait;
        std::exception_ptr failure;

        Task get_return_object() {
            return Task(coro::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Suspended at birth: the scheduler runs the first step once it has recorded the task.
        coro::suspend_always initial_suspend() noexcept { return {}; }
        // Kept at the end so the scheduler sees done() and frees the frame itself.
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { failure = std::current_exception(); }

        static void* operator new(std::size_t bytes) { return TaskFrameAllocator::Allocate(bytes); }
        static void operator delete(void* frame, std::size_t bytes) noexcept {
            TaskFrameAllocator::Free(frame, bytes);
        }
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    /// Hands the coroutine to the scheduler, which then owns it.
    Handle Release() { return std::exchange(handle_, {}); }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    Handle handle_;
};

}  // namespace engine
