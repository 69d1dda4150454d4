#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace VT::LIBRARY {

/// Lets code that is not a component run timed tasks, on one shared host component. The
/// tasks belong to the host: they end when its object is deactivated or destroyed.
class VCoroutine {
public:
    VCoroutine() = delete;

    /// True while the host is set and not destroyed.
    static bool IsInitialized() { return static_cast<bool>(_coroutineRunner); }
    /// Makes `runner` the host. Tasks already running on an earlier host stay there.
    static void Initialize(engine::Component& runner) { _coroutineRunner = &runner; }
    /// Starts the task on the host. Throws std::logic_error "CoroutineRunner is not
    /// initialized." when there is no live host; nothing is started then.
    static engine::TaskHandle StartCoroutine(engine::Task task);
    /// Stops the task on the host; does nothing without a host.
    static void StopCoroutine(const engine::TaskHandle& handle);
    /// Stops the task held in the caller's variable and empties the variable; changes nothing
    /// when there is no host or the variable is already empty.
    static void StopCoroutine(engine::TaskHandle& handleVariable);

private:
    static inline engine::Ref<engine::Component> _coroutineRunner;
};

}  // namespace VT::LIBRARY
