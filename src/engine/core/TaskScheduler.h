#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

class Component;

/// Runs the timed tasks of one scene. Tasks resume in the order they were started, never in
/// the frame in which they last suspended, and end with their owner: the scene stops a
/// component's tasks when its object is deactivated or destroyed.
class TaskScheduler {
public:
    TaskScheduler() = default;
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;
    ~TaskScheduler();

    /// Records the task and runs its first step at once, up to its first wait. The handle is
    /// empty when the task finished in that step.
    TaskHandle Start(Component& owner, Task task);
    /// Ends the task. A task that stops itself runs on to its next wait, then ends.
    void Stop(TaskHandle handle);
    void StopAll(const Component& owner);
    /// Resumes every task whose wait is over. Called once per frame, after the per-frame hooks.
    void ResumeDue();
    bool IsRunning(TaskHandle handle) const;
    std::size_t Count() const;
    void Reserve(std::size_t tasks) { tasks_.reserve(tasks); }

private:
    struct Record {
        std::uint64_t id = 0;
        const Component* owner = nullptr;
        Task::Handle coroutine;
        TaskWaitKind waitKind = TaskWaitKind::None;
        double waitUntil = 0.0;
        std::uint64_t suspendedInFrame = 0;
        bool stopRequested = false;
        bool running = false;
    };

    void RunStep(std::size_t index);
    void Finish(Record& record);
    Record* Find(std::uint64_t id);
    const Record* Find(std::uint64_t id) const;
    bool IsDue(const Record& record) const;
    void Compact();

    std::vector<Record> tasks_;
    std::uint64_t nextId_ = 1;
    int passDepth_ = 0;
    std::size_t finished_ = 0;
};

}  // namespace engine
