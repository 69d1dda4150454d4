#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Vector3.h"
#include "framework/Object/VObjectQueue.h"

namespace VT::MANAGER {

/// A scene-wide set of named pools, each with its own template, start size and container.
/// Its pools are fixed when it is created. A key that names no pool makes Get and Return
/// throw std::out_of_range("PoolDictionary doesn't contain key: " + key).
class VPoolManager final : public engine::Component {
public:
    /// One named pool, authored with the scene.
    struct PoolObject {
        /// The name by which callers reach the pool (compared exactly).
        std::string Key;
        /// Copies made when the manager is created.
        int poolSize = 0;
        /// Destroy the container's existing children before making the copies.
        bool clearOnStart = true;
        /// The template of this pool's copies.
        engine::Template poolObject;
        /// Parent of every copy this pool makes.
        engine::Ref<engine::SceneObject> Container;
    };

    /// The manager created last, or null when there is none (or it is gone).
    static VPoolManager* Instance() { return instance_.Get(); }

    /// The pools, in the order they are set up. Scene-authored.
    std::vector<PoolObject> pools;

    /// Takes a free object of the pool `key` (a new copy when none is free), places it at
    /// `position` and `rotation` in the world, activates it and returns its T (null if none).
    template <class T>
    T* Get(const std::string& key, engine::Vector3 position, engine::Quaternion rotation) {
        return Take(key, position, rotation).GetComponent<T>();
    }
    /// Deactivates `obj` and queues it in the pool `key`.
    void Return(const std::string& key, engine::SceneObject& obj);

protected:
    void OnCreate() override;

private:
    engine::SceneObject& Take(const std::string& key, engine::Vector3 position,
                              engine::Quaternion rotation);
    void CreatNewObj(const std::string& key);
    bool HasPool(const std::string& key) const;
    [[noreturn]] static void MissingKey(const std::string& key);

    std::unordered_map<std::string, VT::LIBRARY::VObjectQueue> poolsDict;
    static inline engine::Ref<VPoolManager> instance_;
};

}  // namespace VT::MANAGER
