#pragma once

#include "engine/core/Engine.h"
#include "engine/core/Task.h"
#include "engine/tween/TweenManager.h"

namespace engine {

/// Waits until a tween ends, and says how: Completed (it reached its end, or was killed with
/// complete = true), Killed (killed without completing, or its target was destroyed), or
/// NotActive (it had already ended, or never was, when the wait began: the task goes on next
/// frame). Tweens run after tasks, so the task resumes in the frame after the tween ended.
class WaitForTween {
public:
    enum class Result { Completed, Killed, NotActive };

    explicit WaitForTween(Tween tween) : tween_(tween) {}
    WaitForTween(const WaitForTween&) = delete;
    WaitForTween& operator=(const WaitForTween&) = delete;
    ~WaitForTween() { TweenManager::Unwatch(watcher_); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle task) {
        watching_ = Engine::Exists() && Engine::Current().Tweens().Watch(tween_, watcher_);
        TaskWait& wait = task.promise().wait;
        wait = {};
        if (!watching_) {
            wait.kind = TaskWaitKind::NextFrame;
            return;
        }
        wait.kind = TaskWaitKind::Poll;
        wait.context = &watcher_;
        wait.poll = [](const void* context) {
            return static_cast<const TweenWatcher*>(context)->state != TweenWatcher::State::Waiting;
        };
    }
    Result await_resume() const noexcept {
        if (!watching_) return Result::NotActive;
        return watcher_.state == TweenWatcher::State::Completed ? Result::Completed
                                                                : Result::Killed;
    }

private:
    Tween tween_;
    TweenWatcher watcher_;
    bool watching_ = false;
};

}  // namespace engine
