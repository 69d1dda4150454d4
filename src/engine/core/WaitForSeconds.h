#pragma once

#include "engine/core/Task.h"

namespace engine {

/// Waits `seconds` of scaled time: it does not run out while the time scale is 0.
class WaitForSeconds {
public:
    explicit WaitForSeconds(double seconds) : seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle task) const noexcept {
        task.promise().wait = {TaskWaitKind::ScaledSeconds, seconds_};
    }
    void await_resume() const noexcept {}

private:
    double seconds_;
};

}  // namespace engine
