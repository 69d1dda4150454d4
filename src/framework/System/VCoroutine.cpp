/*
 * Passes task starts and stops on to one shared host component, which must be set before the first
 * start. Each call looks the host up afresh, so a destroyed host counts as none.
 */
#include "framework/System/VCoroutine.h"

#include <stdexcept>

namespace VT::LIBRARY {

engine::TaskHandle VCoroutine::StartCoroutine(engine::Task task) {
    engine::Component* host = _coroutineRunner.Get();
    if (host == nullptr) throw std::logic_error("CoroutineRunner is not initialized.");
    return host->StartTask(std::move(task));
}

void VCoroutine::StopCoroutine(const engine::TaskHandle& handle) {
    if (engine::Component* host = _coroutineRunner.Get()) host->StopTask(handle);
}

// Chosen for a non-const handle variable; const and temporary handles go to the overload above.
void VCoroutine::StopCoroutine(engine::TaskHandle& handleVariable) {
    engine::Component* host = _coroutineRunner.Get();
    if (host == nullptr || !handleVariable) return;
    host->StopTask(handleVariable);
    handleVariable = {};
}

}  // namespace VT::LIBRARY
