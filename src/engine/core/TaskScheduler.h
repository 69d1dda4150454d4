#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/ObjectId.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

class Component;

/// Runs the timed tasks of one scene. Tasks resume in the order they were started, never in
/// the frame in which they last suspended, and end with their owner: the scene stops a
/// component's tasks when its object is deactivated or destroyed.
///
/// Costs follow the work: each owner keeps its own list of tasks, so ending an owner's tasks
/// touches only those; a handle finds its task directly; ended tasks leave the start order in
/// batches, never one scan per ended task.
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
    std::size_t Count() const { return running_; }
    void Reserve(std::size_t tasks);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // A handle's id is a serial number above the task's slot, so ids still grow in start order
    // and a stale id never names whatever reuses the slot.
    static constexpr int kSlotBits = 24;
    static constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;

    struct Record {
        std::uint64_t id = 0;
        std::uint32_t owner = kNone;  // the owner's registry slot
        Task::Handle coroutine;
        TaskWait wait;
        double waitUntil = 0.0;
        std::uint64_t suspendedInFrame = 0;
        // The owner's tasks, linked through their slots; a free slot links the free list.
        std::uint32_t previousOfOwner = kNone;
        std::uint32_t nextOfOwner = kNone;
        bool stopRequested = false;
        bool running = false;
    };
    struct OwnerTasks {
        std::uint32_t generation = 0;
        std::uint32_t first = kNone;
    };

    void RunStep(std::uint32_t slot);
    void Finish(std::uint32_t slot);
    void RequestStop(Record& record);
    Record* Find(std::uint64_t id);
    const Record* Find(std::uint64_t id) const;
    bool IsDue(std::uint32_t slot);
    bool PollIsOver(std::uint32_t slot);
    void Link(std::uint32_t slot, ObjectId owner);
    void Unlink(std::uint32_t slot);
    void EndPass();

    std::vector<Record> slots_;
    std::uint32_t freeSlot_ = kNone;
    // Ids in start order; entries of ended tasks stay until the next compaction.
    std::vector<std::uint64_t> order_;
    std::size_t endedInOrder_ = 0;
    // Indexed by the owner's registry slot.
    std::vector<OwnerTasks> owners_;
    std::uint64_t nextSerial_ = 1;
    std::size_t running_ = 0;
    int passDepth_ = 0;
};

}  // namespace engine
