#pragma once

#include "engine/core/Event.h"
#include "engine/core/Task.h"

namespace engine {

/// Waits for the next raise of `event`, and says whether it came or the event was destroyed
/// first (then the task goes on too). The subscription is one-shot: the raise or the event's
/// end drops it, and so does the task ending first. The event must be alive when the wait
/// begins.
class WaitForEvent {
public:
    enum class Result { Raised, Gone };

    explicit WaitForEvent(const Event& event) : event_(&event) {}
    WaitForEvent(const WaitForEvent&) = delete;
    WaitForEvent& operator=(const WaitForEvent&) = delete;
    ~WaitForEvent() {
        if (waiter_.event != nullptr) waiter_.event->RemoveWaiter(waiter_);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle task) noexcept {
        event_->AddWaiter(waiter_);
        TaskWait& wait = task.promise().wait;
        wait = {};
        wait.kind = TaskWaitKind::Poll;
        wait.context = &waiter_;
        wait.poll = [](const void* context) {
            return static_cast<const EventWaiter*>(context)->state != EventWaiter::State::Waiting;
        };
    }
    Result await_resume() const noexcept {
        return waiter_.state == EventWaiter::State::Gone ? Result::Gone : Result::Raised;
    }

private:
    const Event* event_;
    EventWaiter waiter_;
};

}  // namespace engine
