#pragma once

#include "engine/core/Task.h"

namespace engine {

/// Waits until the next frame's task pass.
class NextFrame {
public:
    NextFrame() = default;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle task) const noexcept {
        task.promise().wait = {TaskWaitKind::NextFrame, 0.0};
    }
    void await_resume() const noexcept {}
};

}  // namespace engine
