#pragma once

#include "engine/core/Task.h"

namespace engine {

/// Waits `seconds` of real time, whatever the time scale.
class WaitForRealSeconds {
public:
    explicit WaitForRealSeconds(double seconds) : seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle task) const noexcept {
        task.promise().wait = {TaskWaitKind::RealSeconds, seconds_};
    }
    void await_resume() const noexcept {}

private:
    double seconds_;
};

}  // namespace engine
