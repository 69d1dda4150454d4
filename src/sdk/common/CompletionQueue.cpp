#include "sdk/common/CompletionQueue.h"

#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

namespace sdk {

namespace {
engine::Ref<CompletionQueue> current;
}

void CompletionQueue::Post(std::function<void()> completion) {
    CompletionQueue* queue = current.Get();
    if (queue == nullptr || queue->GetSceneObject().IsDestroyPending()) {
        engine::Scene& scene = engine::Engine::Current().GetScene();
        queue = &scene.CreateObject("Service Completions").AddComponent<CompletionQueue>();
        current = queue;
    }
    queue->waiting_.push_back(std::move(completion));
}

void CompletionQueue::OnUpdate() {
    if (waiting_.empty()) return;
    // Swapped out, so what they post lands in waiting_ for the next frame; both vectors keep
    // their capacity, so a steady frame allocates nothing here.
    std::swap(waiting_, running_);
    for (auto& completion : running_) {
        if (completion) completion();
    }
    running_.clear();
}

}  // namespace sdk
