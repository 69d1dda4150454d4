/*
 * Runs a timed opening as one coroutine that shows two objects, waits, hides them and then runs
 * the callback.
 */
#include "framework/UI/VOpeningManager.h"

#include "engine/core/WaitForSeconds.h"

namespace VT::MANAGER {

namespace {
void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (engine::SceneObject* target = object.Get()) target->SetActive(active);
}
}  // namespace

void VOpeningManager::Show(std::function<void()> onComplete) {
    StartTask(OpeningCoroutine(std::move(onComplete)));
}

void VOpeningManager::Reset() {
    SetActive(logo, false);
    SetActive(bg, false);
}

// Taken by value so the coroutine frame owns the callback across the wait, after Show has
// returned.
engine::Task VOpeningManager::OpeningCoroutine(std::function<void()> onComplete) {
    SetActive(bg, true);
    SetActive(logo, true);
    co_await engine::WaitForSeconds(SHOW_DURATION);
    SetActive(bg, false);
    SetActive(logo, false);
    if (onComplete) onComplete();
}

}  // namespace VT::MANAGER
