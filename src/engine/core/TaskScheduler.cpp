#include "engine/core/TaskScheduler.h"

#include <algorithm>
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
}  // namespace

TaskScheduler::~TaskScheduler() {
    for (Record& record : tasks_) {
        if (record.coroutine) record.coroutine.destroy();
    }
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
    Record record;
    record.id = nextId_++;
    record.owner = &owner;
    record.coroutine = coroutine;
    tasks_.push_back(record);
    std::uint64_t id = record.id;
    RunStep(tasks_.size() - 1);
    return IsRunning({id}) ? TaskHandle{id} : TaskHandle{};
}

void TaskScheduler::RunStep(std::size_t index) {
    // The step may start tasks (growing tasks_) or stop this one, so re-find by index after.
    Task::Handle coroutine = tasks_[index].coroutine;
    coroutine.promise().wait = {};
    tasks_[index].running = true;
    ++passDepth_;
    coroutine.resume();
    --passDepth_;
    Record& record = tasks_[index];
    record.running = false;

    if (std::exception_ptr failure = coroutine.promise().failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            Log::Error(std::string("A task ended with an error: ") + error.what());
        } catch (...) {
            Log::Error("A task ended with an unknown error.");
        }
        Finish(record);
        return;
    }
    if (coroutine.done() || record.stopRequested) {
        Finish(record);
        return;
    }
    const TaskWait& wait = coroutine.promise().wait;
    record.waitKind = wait.kind == TaskWaitKind::None ? TaskWaitKind::NextFrame : wait.kind;
    record.suspendedInFrame = Time::FrameCount();
    switch (record.waitKind) {
        case TaskWaitKind::ScaledSeconds:
            record.waitUntil = Time::ScaledTime() + wait.seconds;
            break;
        case TaskWaitKind::RealSeconds:
            record.waitUntil = Time::UnscaledTime() + wait.seconds;
            break;
        default:
            record.waitUntil = 0.0;
            break;
    }
}

void TaskScheduler::Finish(Record& record) {
    if (record.coroutine) record.coroutine.destroy();
    record.coroutine = {};
    record.owner = nullptr;
    ++finished_;
    if (passDepth_ == 0) Compact();
}

void TaskScheduler::Stop(TaskHandle handle) {
    Record* record = Find(handle.id);
    if (record == nullptr || !record->coroutine) return;
    if (record->running) {
        record->stopRequested = true;
        return;
    }
    Finish(*record);
}

void TaskScheduler::StopAll(const Component& owner) {
    ++passDepth_;
    for (Record& record : tasks_) {
        if (record.owner != &owner || !record.coroutine) continue;
        if (record.running) {
            record.stopRequested = true;
        } else {
            Finish(record);
        }
    }
    --passDepth_;
    if (passDepth_ == 0) Compact();
}

bool TaskScheduler::IsDue(const Record& record) const {
    if (!record.coroutine || record.running || record.stopRequested) return false;
    if (record.suspendedInFrame >= Time::FrameCount()) return false;
    switch (record.waitKind) {
        case TaskWaitKind::ScaledSeconds:
            return Time::ScaledTime() + kWaitTolerance >= record.waitUntil;
        case TaskWaitKind::RealSeconds:
            return Time::UnscaledTime() + kWaitTolerance >= record.waitUntil;
        default:
            return true;
    }
}

void TaskScheduler::ResumeDue() {
    ++passDepth_;
    // Indexes, not iterators: a step may append tasks, which begin waiting in this frame.
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        if (IsDue(tasks_[i])) RunStep(i);
    }
    --passDepth_;
    if (passDepth_ == 0) Compact();
}

void TaskScheduler::Compact() {
    if (finished_ == 0) return;
    std::erase_if(tasks_, [](const Record& record) { return !record.coroutine; });
    finished_ = 0;
}

TaskScheduler::Record* TaskScheduler::Find(std::uint64_t id) {
    // Records stay in start order, so ids are sorted.
    auto it = std::lower_bound(
        tasks_.begin(), tasks_.end(), id,
        [](const Record& record, std::uint64_t value) { return record.id < value; });
    return it != tasks_.end() && it->id == id ? &*it : nullptr;
}

const TaskScheduler::Record* TaskScheduler::Find(std::uint64_t id) const {
    return const_cast<TaskScheduler*>(this)->Find(id);
}

bool TaskScheduler::IsRunning(TaskHandle handle) const {
    const Record* record = Find(handle.id);
    return record != nullptr && record->coroutine && !record->stopRequested;
}

std::size_t TaskScheduler::Count() const {
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(),
                      [](const Record& r) { return r.coroutine && !r.stopRequested; }));
}

}  // namespace engine
