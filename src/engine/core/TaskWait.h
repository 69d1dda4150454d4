#pragma once

#include <cstdint>

namespace engine {

class TaskScheduler;

/// What a suspended task is waiting for. Every wait lasts at least until the next frame's
/// task pass; the scheduler then checks it once per frame, in start order.
enum class TaskWaitKind {
    None,
    ScaledSeconds,
    RealSeconds,
    NextFrame,
    /// Another task, by its handle: over once that task has ended or was stopped.
    Task,
    /// Anything else: `poll(context)` says whether it is over. The context is the awaiter,
    /// which lives in the waiting coroutine's frame for as long as the wait lasts.
    Poll,
};

struct TaskWait {
    TaskWaitKind kind = TaskWaitKind::None;
    double seconds = 0.0;
    std::uint64_t task = 0;
    bool (*poll)(const void* context) = nullptr;
    const void* context = nullptr;
};

}  // namespace engine
