#pragma once

#include <type_traits>
#include <utility>

#include "engine/core/Task.h"

namespace engine {

/// Waits until `condition()` is true. It is checked once a frame in the task pass, from the
/// next frame on (so a condition already true resumes the task next frame). What it reads
/// must outlive the wait, or be read through a Ref. A condition that throws ends the task.
template <class Condition>
class WaitUntil {
public:
    explicit WaitUntil(Condition condition) : condition_(std::move(condition)) {}
    WaitUntil(const WaitUntil&) = delete;
    WaitUntil& operator=(const WaitUntil&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiter) noexcept {
        TaskWait& wait = waiter.promise().wait;
        wait = {};
        wait.kind = TaskWaitKind::Poll;
        wait.context = this;
        wait.poll = [](const void* self) {
            return static_cast<bool>(static_cast<const WaitUntil*>(self)->condition_());
        };
    }
    void await_resume() const noexcept {}

private:
    mutable Condition condition_;
};

template <class Condition>
WaitUntil(Condition) -> WaitUntil<Condition>;

}  // namespace engine
