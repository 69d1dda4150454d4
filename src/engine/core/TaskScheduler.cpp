#include "engine/core/TaskScheduler.h"

#include <exception>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
// Whole multiples of the frame time must not miss their frame through rounding.
constexpr double kWaitTolerance = 1e-6;

void LogFailure(const std::exception_ptr& failure, const char* where) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        Log::Error(std::string(where) + error.what());
    } catch (...) {
        Log::Error(std::string(where) + "an unknown error.");
    }
}
}  // namespace

TaskScheduler::~TaskScheduler() {
    for (Record& record : slots_) {
        if (record.coroutine) std::exchange(record.coroutine, {}).destroy();
    }
}

void TaskScheduler::Reserve(std::size_t tasks) {
    slots_.reserve(tasks);
    order_.reserve(tasks);
}

TaskHandle TaskScheduler::Start(Component& owner, Task task) {
    Task::Handle coroutine = task.Release();
    if (!coroutine) return {};
    if (!owner.GetSceneObject().ActiveInHierarchy()) {
        Log::Warning("A task cannot start on \"" + owner.GetSceneObject().Name() +
                     "\": the object is inactive.");
        coroutine.destroy();
        return {};
    }
    std::uint32_t slot = freeSlot_;
    if (slot != kNone) {
        freeSlot_ = slots_[slot].nextOfOwner;
    } else {
        if (slots_.size() > kSlotMask) {
            Log::Error("A task cannot start: " + std::to_string(slots_.size()) +
                       " tasks are running already.");
            coroutine.destroy();
            return {};
        }
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Record& record = slots_[slot];
    record = Record{};
    record.id = (nextSerial_++ << kSlotBits) | slot;
    record.owner = owner.Id().index;
    record.coroutine = coroutine;
    Link(slot, owner.Id());
    order_.push_back(record.id);
    ++running_;
    const std::uint64_t id = record.id;
    ++passDepth_;
    RunStep(slot);
    EndPass();
    return IsRunning({id}) ? TaskHandle{id} : TaskHandle{};
}

void TaskScheduler::Link(std::uint32_t slot, ObjectId owner) {
    if (owner.index >= owners_.size()) owners_.resize(owner.index + 1);
    OwnerTasks& tasks = owners_[owner.index];
    // A list left by an earlier object in the same registry slot is empty: its tasks ended
    // with it.
    if (tasks.generation != owner.generation) tasks = {owner.generation, kNone};
    Record& record = slots_[slot];
    record.previousOfOwner = kNone;
    record.nextOfOwner = tasks.first;
    if (tasks.first != kNone) slots_[tasks.first].previousOfOwner = slot;
    tasks.first = slot;
}

void TaskScheduler::Unlink(std::uint32_t slot) {
    Record& record = slots_[slot];
    if (record.previousOfOwner != kNone) {
        slots_[record.previousOfOwner].nextOfOwner = record.nextOfOwner;
    } else {
        owners_[record.owner].first = record.nextOfOwner;
    }
    if (record.nextOfOwner != kNone)
        slots_[record.nextOfOwner].previousOfOwner = record.previousOfOwner;
    record.previousOfOwner = record.nextOfOwner = kNone;
}

void TaskScheduler::RunStep(std::uint32_t slot) {
    // The step may start tasks (growing slots_) or stop this one, so re-find by slot after.
    Task::Handle coroutine = slots_[slot].coroutine;
    coroutine.promise().wait = {};
    slots_[slot].running = true;
    coroutine.resume();
    Record& record = slots_[slot];
    record.running = false;

    if (std::exception_ptr failure = coroutine.promise().failure) {
        LogFailure(failure, "A task ended with an error: ");
        Finish(slot);
        return;
    }
    if (coroutine.done() || record.stopRequested) {
        Finish(slot);
        return;
    }
    record.wait = coroutine.promise().wait;
    if (record.wait.kind == TaskWaitKind::None) record.wait.kind = TaskWaitKind::NextFrame;
    if (record.wait.kind == TaskWaitKind::Task && record.wait.task == record.id) {
        // It would wait for ever on itself; its owner would be the only way out.
        Log::Warning("A task waited for itself; it goes on next frame.");
        record.wait.kind = TaskWaitKind::NextFrame;
    }
    record.suspendedInFrame = Time::FrameCount();
    switch (record.wait.kind) {
        case TaskWaitKind::ScaledSeconds:
            record.waitUntil = Time::ScaledTime() + record.wait.seconds;
            break;
        case TaskWaitKind::RealSeconds:
            record.waitUntil = Time::UnscaledTime() + record.wait.seconds;
            break;
        default:
            record.waitUntil = 0.0;
            break;
    }
}

void TaskScheduler::Finish(std::uint32_t slot) {
    Record& record = slots_[slot];
    if (!record.coroutine) return;
    if (!record.stopRequested) --running_;
    Task::Handle coroutine = std::exchange(record.coroutine, {});
    Unlink(slot);
    record.owner = kNone;
    record.id = 0;
    record.nextOfOwner = freeSlot_;
    freeSlot_ = slot;
    ++endedInOrder_;
    // Last: destroying the frame runs the destructors of its locals and awaiters (which leave
    // what they waited on), and those may start or stop tasks themselves.
    coroutine.destroy();
}

void TaskScheduler::RequestStop(Record& record) {
    if (record.stopRequested) return;
    record.stopRequested = true;
    --running_;
}

void TaskScheduler::Stop(TaskHandle handle) {
    Record* record = Find(handle.id);
    if (record == nullptr) return;
    if (record->running) {
        RequestStop(*record);
        return;
    }
    ++passDepth_;
    Finish(static_cast<std::uint32_t>(handle.id & kSlotMask));
    EndPass();
}

void TaskScheduler::StopAll(const Component& owner) {
    const ObjectId id = owner.Id();
    if (id.index >= owners_.size() || owners_[id.index].generation != id.generation) return;
    ++passDepth_;
    // From the head each time: ending one task may start or stop others of the same owner.
    // Only running tasks (a step that stops its own owner) are passed over.
    for (std::uint32_t slot = owners_[id.index].first; slot != kNone;) {
        Record& record = slots_[slot];
        if (record.running) {
            RequestStop(record);
            slot = record.nextOfOwner;
            continue;
        }
        Finish(slot);
        slot = owners_[id.index].first;
    }
    EndPass();
}

bool TaskScheduler::IsDue(std::uint32_t slot) {
    const Record& record = slots_[slot];
    if (!record.coroutine || record.running || record.stopRequested) return false;
    if (record.suspendedInFrame >= Time::FrameCount()) return false;
    switch (record.wait.kind) {
        case TaskWaitKind::ScaledSeconds:
            return Time::ScaledTime() + kWaitTolerance >= record.waitUntil;
        case TaskWaitKind::RealSeconds:
            return Time::UnscaledTime() + kWaitTolerance >= record.waitUntil;
        case TaskWaitKind::Task:
            return !IsRunning({record.wait.task});
        case TaskWaitKind::Poll:
            return PollIsOver(slot);
        default:
            return true;
    }
}

bool TaskScheduler::PollIsOver(std::uint32_t slot) {
    // A condition is game code: it may start or stop tasks, even its own, whose frame holds
    // the condition. Marked running, a stop only takes effect once the condition returned.
    slots_[slot].running = true;
    bool over = false;
    std::exception_ptr failure;
    try {
        const TaskWait& wait = slots_[slot].wait;
        over = wait.poll(wait.context);
    } catch (...) {
        failure = std::current_exception();
    }
    Record& record = slots_[slot];
    record.running = false;
    if (failure) {
        // A condition that throws ends its task, like a step that throws.
        LogFailure(failure, "A task's wait failed: ");
        Finish(slot);
        return false;
    }
    if (record.stopRequested) {
        Finish(slot);
        return false;
    }
    return over;
}

void TaskScheduler::ResumeDue() {
    ++passDepth_;
    // Indexes, not iterators: a step may append tasks, which begin waiting in this frame.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (Find(order_[i]) == nullptr) continue;
        const auto slot = static_cast<std::uint32_t>(order_[i] & kSlotMask);
        if (IsDue(slot)) RunStep(slot);
    }
    EndPass();
}

void TaskScheduler::EndPass() {
    if (--passDepth_ > 0) return;
    // Compacting once half the entries are stale keeps the cost per ended task constant.
    if (endedInOrder_ == 0 || endedInOrder_ * 2 < order_.size()) return;
    std::size_t kept = 0;
    for (std::uint64_t id : order_) {
        if (Find(id) != nullptr) order_[kept++] = id;
    }
    order_.resize(kept);
    endedInOrder_ = 0;
}

TaskScheduler::Record* TaskScheduler::Find(std::uint64_t id) {
    if (id == 0) return nullptr;
    const std::uint64_t slot = id & kSlotMask;
    if (slot >= slots_.size()) return nullptr;
    Record& record = slots_[slot];
    return record.id == id && record.coroutine ? &record : nullptr;
}

const TaskScheduler::Record* TaskScheduler::Find(std::uint64_t id) const {
    return const_cast<TaskScheduler*>(this)->Find(id);
}

bool TaskScheduler::IsRunning(TaskHandle handle) const {
    const Record* record = Find(handle.id);
    return record != nullptr && !record->stopRequested;
}

}  // namespace engine
