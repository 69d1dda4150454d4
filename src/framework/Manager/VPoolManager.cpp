/*
 * Builds a queue of inactive copies for each authored pool, then lends them out and takes them
 * back by key. Take reuses a queued object or has a new one made, and Return puts it at the
 * queue's disposal again. The authored list supplies templates and containers, while the
 * dictionary holds the queues, so both are needed after creation.
 */
#include "framework/Manager/VPoolManager.h"

#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace VT::MANAGER {

void VPoolManager::OnCreate() {
    instance_ = this;
    poolsDict.clear();
    engine::Scene& scene = GetSceneObject().GetScene();
    for (const PoolObject& pool : pools) {
        VT::LIBRARY::VObjectQueue queue;
        engine::SceneObject* container = pool.Container.Get();
        if (pool.clearOnStart && container != nullptr) {
            for (engine::SceneObject* child : container->Children())
                scene.Destroy(*child);
        }
        // A size of 0 makes no copies here but still registers the pool, which then fills on
        // demand in Take.
        for (int i = 0; i < pool.poolSize; ++i) {
            engine::SceneObject& copy = scene.Instantiate(pool.poolObject, container);
            queue.Enqueue(copy);
            copy.SetActive(false);
        }
        // Two pools under one key are an authoring error: set-up stops at the second, and the
        // entries after it get no pool.
        if (!poolsDict.emplace(pool.Key, std::move(queue)).second) {
            engine::Log::Error("PoolDictionary already contains key: " + pool.Key);
            return;
        }
    }
}

engine::SceneObject& VPoolManager::Take(const std::string& key, engine::Vector3 position,
                                        engine::Quaternion rotation) {
    auto found = poolsDict.find(key);
    if (found == poolsDict.end()) MissingKey(key);
    engine::SceneObject* object = nullptr;
    // Repeats until the queue yields a live object; when it runs empty, a new copy is queued
    // first.
    while (object == nullptr) {
        if (found->second.Empty()) CreatNewObj(key);
        // A queued object destroyed meanwhile is skipped rather than handed out.
        object = found->second.Dequeue();
    }
    // Placed before it is activated, so whatever runs on activation sees the new position and
    // rotation.
    object->GetTransform().SetPosition(position);
    object->GetTransform().SetRotation(rotation);
    object->SetActive(true);
    return *object;
}

void VPoolManager::Return(const std::string& key, engine::SceneObject& obj) {
    // The key alone picks the queue: pass the one the object was taken under, or it will later be
    // handed out as a member of another pool.
    auto found = poolsDict.find(key);
    if (found == poolsDict.end()) MissingKey(key);
    obj.SetActive(false);
    found->second.Enqueue(obj);
}

void VPoolManager::CreatNewObj(const std::string& key) {
    // Searches the authored list because the queues know neither template nor container; the first
    // entry with the key is used.
    for (const PoolObject& pool : pools) {
        if (pool.Key != key) continue;
        engine::SceneObject& copy =
            GetSceneObject().GetScene().Instantiate(pool.poolObject, pool.Container.Get());
        poolsDict.at(key).Enqueue(copy);
        copy.SetActive(false);
        return;
    }
}

bool VPoolManager::HasPool(const std::string& key) const {
    return poolsDict.contains(key);
}

void VPoolManager::MissingKey(const std::string& key) {
    throw std::out_of_range("PoolDictionary doesn't contain key: " + key);
}

}  // namespace VT::MANAGER
