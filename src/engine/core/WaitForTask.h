#pragma once

#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

/// Waits until another task of the same scene has ended: finished, stopped, or ended with its
/// owner. A handle that names no running task (empty, or its task over) resumes the waiter in
/// the next frame. A task that waits for itself is warned about and goes on next frame.
class WaitForTask {
public:
    explicit WaitForTask(TaskHandle task) : task_(task) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiter) const noexcept {
        TaskWait& wait = waiter.promise().wait;
        wait = {};
        wait.kind = TaskWaitKind::Task;
        wait.task = task_.id;
    }
    void await_resume() const noexcept {}

private:
    TaskHandle task_;
};

}  // namespace engine
