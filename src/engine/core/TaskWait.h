#pragma once

namespace engine {

/// What a suspended task is waiting for.
enum class TaskWaitKind { None, ScaledSeconds, RealSeconds, NextFrame };

struct TaskWait {
    TaskWaitKind kind = TaskWaitKind::None;
    double seconds = 0.0;
};

}  // namespace engine
