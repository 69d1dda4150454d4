#include "framework/Object/VObjectPooler.h"

#include "engine/core/Scene.h"

namespace VT::LIBRARY {

void VObjectPooler::OnCreate() {
    Initialize();
}

void VObjectPooler::Clear() {
    Initialize();
}

void VObjectPooler::Initialize() {
    _pool.Clear();
    engine::SceneObject& self = GetSceneObject();
    // The count is read again each turn: a hook run by deactivating a child may add children.
    for (std::size_t index = 0; index < self.ChildCount(); ++index)
        Return(*self.Child(index));
}

engine::SceneObject& VObjectPooler::Get() {
    engine::SceneObject* object = nullptr;
    while (object == nullptr) {
        if (_pool.Empty()) CreateNew();
        // A queued object that was destroyed meanwhile is skipped rather than handed out.
        object = _pool.Dequeue();
    }
    object->SetActive(true);
    return *object;
}

void VObjectPooler::Return(engine::SceneObject& obj) {
    obj.SetActive(false);
    _pool.Enqueue(obj);
}

void VObjectPooler::CreateNew() {
    engine::SceneObject& copy =
        GetSceneObject().GetScene().Instantiate(poolObject, &GetSceneObject());
    copy.SetActive(false);
    _pool.Enqueue(copy);
}

}  // namespace VT::LIBRARY
