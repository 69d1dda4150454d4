#pragma once

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "framework/Object/VObjectQueue.h"

namespace VT::LIBRARY {

/// A pool of copies of one template, all kept as children of the pooler's own scene object.
/// Every child belongs to the pool, authored ones included. Free objects are inactive and
/// queued; the one that has waited longest goes out first. It never shrinks, and grows by one
/// copy whenever it is asked for an object with none free.
class VObjectPooler final : public engine::Component {
public:
    /// The template every new copy is made from. Scene-authored.
    engine::Template poolObject;

    /// Makes every child free again (in use or not), queued in child order.
    void Clear();
    /// A free object, activated (a new copy when none is free).
    engine::SceneObject& Get();
    /// The component of type T on the object Get hands out, or null when it has none.
    template <class T>
    T* Get() {
        return Get().GetComponent<T>();
    }
    /// Deactivates `obj` and queues it. Nothing checks where it came from or whether it is
    /// queued already: return each object once.
    void Return(engine::SceneObject& obj);

    /// Free objects waiting in the queue.
    std::size_t FreeCount() const { return _pool.Count(); }

protected:
    void OnCreate() override;

private:
    void Initialize();
    void CreateNew();

    VObjectQueue _pool;
};

}  // namespace VT::LIBRARY
