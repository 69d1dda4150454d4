#pragma once

#include <cstdint>

namespace engine {

/// Names one started task. Empty when default-made or when the task ended in its first step.
/// Stopping through a handle whose task has ended does nothing; waiting on it (WaitForTask)
/// goes on next frame. A handle never names a later task that reuses its task's storage.
struct TaskHandle {
    std::uint64_t id = 0;

    explicit operator bool() const { return id != 0; }
    constexpr bool operator==(const TaskHandle&) const = default;
};

}  // namespace engine
