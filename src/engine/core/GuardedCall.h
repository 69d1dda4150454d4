#pragma once

#include <utility>

#include "engine/core/ObjectId.h"

namespace engine {

/// Where the engine calls game code (hooks, event handlers, pointer and physics hooks, tween
/// completions): what the call throws stops here, as one error line naming the object, its
/// type and the hook, and the frame goes on. Nothing is spent unless something is thrown.
class GuardedCall {
public:
    GuardedCall() = delete;

    /// Calls `call()`. `owner` is the object the code belongs to (empty for none); `hook` names
    /// what was called ("OnUpdate", "event handler").
    template <class Call>
    static void Run(ObjectId owner, const char* hook, Call&& call) noexcept {
        try {
            std::forward<Call>(call)();
        } catch (...) {
            ReportCurrent(owner, hook);
        }
    }

private:
    // From inside a handler only: `"Ball" (BallManager) OnUpdate threw: <what>`.
    static void ReportCurrent(ObjectId owner, const char* hook) noexcept;
};

}  // namespace engine
