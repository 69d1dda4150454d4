/*
 * Owns the scene objects and takes their components through creation, enabling, starting, frame
 * updates and teardown. Sync decides the creation and activation hooks, and a batch holds it back
 * until a whole group is built. New components wait in a queue that RunStarts merges into the
 * sorted hook order, which both update passes then walk. Destroy only marks and queues;
 * FlushDestroyed runs the teardown hooks and then frees memory, so it has to run between passes,
 * because the hook order holds raw pointers.
 */
#include "engine/core/Scene.h"

#include <algorithm>
#include <utility>

#include "engine/core/GuardedCall.h"

namespace engine {

Scene::Scene() = default;

Scene::~Scene() {
    // Done in the body so that teardown hooks still find the scene's members alive.
    Clear();
}

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
    // Each object has its own allocation, so the returned reference survives growth of the vector.
    objects_.push_back(std::make_unique<SceneObject>(*this, std::move(name)));
    SceneObject& object = *objects_.back();
    object.parent_ = parent;
    object.transform_.parent_ = parent ? &parent->transform_ : nullptr;
    NoteStructureChange();
    AppendChild(parent, object);
    if (batchDepth_ > 0) {
        object.inBatch_ = true;
        batchObjects_.push_back(&object);
    }
    return object;
}

SceneObject& Scene::Instantiate(const Template& source, SceneObject* parent) {
    // No OnCreate runs until the whole copy is built. Inside an outer batch, the hooks wait for
    // that one to end.
    BeginBatch();
    SceneObject& root = source.Build(*this, parent);
    EndBatch();
    return root;
}

void Scene::Destroy(SceneObject& object) {
    // Marking covers the subtree, so destroying a child of a condemned object also ends here and
    // queues nothing.
    if (object.destroyPending_) return;
    NoteStructureChange();
    MarkDestroyPending(object);
    destroyQueue_.emplace_back(&object);
}

// A condemned subtree takes no further part: no more enabling, starting or per-frame hooks.
void Scene::MarkDestroyPending(SceneObject& object) {
    object.destroyPending_ = true;
    for (SceneObject* child : object.children_)
        MarkDestroyPending(*child);
}

bool Scene::Condemned(const Component& component) {
    return component.destroyPending_ || component.owner_->destroyPending_ || component.torndown_;
}

void Scene::Destroy(Component& component) {
    if (component.destroyPending_) return;
    NoteStructureChange();
    component.destroyPending_ = true;
    destroyComponentQueue_.emplace_back(&component);
}

SceneObject* Scene::FindIn(SceneObject& object, bool byTag, std::string_view key) const {
    // An inactive or condemned object hides its whole subtree. Checking ActiveSelf is enough
    // because the walk from the roots gets here only through active ancestors.
    if (!object.ActiveSelf() || object.destroyPending_) return nullptr;
    if ((byTag ? object.tag_ : object.name_) == key) return &object;
    for (SceneObject* child : object.children_) {
        if (SceneObject* found = FindIn(*child, byTag, key)) return found;
    }
    return nullptr;
}

SceneObject* Scene::FindWithTag(std::string_view tag) const {
    for (SceneObject* root : roots_) {
        if (SceneObject* found = FindIn(*root, true, tag)) return found;
    }
    return nullptr;
}

SceneObject* Scene::Find(std::string_view name) const {
    for (SceneObject* root : roots_) {
        if (SceneObject* found = FindIn(*root, false, name)) return found;
    }
    return nullptr;
}

void Scene::BeginBatch() {
    ++batchDepth_;
}

void Scene::EndBatch() {
    // Only the outermost call settles the batch.
    if (--batchDepth_ > 0) return;
    // The hooks below may open a batch of their own, which must start from an empty list.
    std::vector<SceneObject*> batch = std::move(batchObjects_);
    batchObjects_.clear();

    // Batch roots: objects whose parent was not built in the same batch.
    std::vector<SceneObject*> roots;
    for (SceneObject* object : batch) {
        // If A and its child B are both built under an older object, only A is a root; B is
        // reached through A.
        if (object->parent_ == nullptr || !object->parent_->inBatch_) roots.push_back(object);
    }
    // The flags are cleared after the root test, which reads them, and before the first Sync,
    // which skips flagged owners.
    for (SceneObject* object : batch)
        object->inBatch_ = false;

    // Every OnCreate of the batch, ordered by ExecutionOrder, then hierarchy order.
    std::vector<Component*> toCreate;
    auto collect = [&toCreate](auto& self, SceneObject& object) -> void {
        if (!object.ActiveInHierarchy()) return;
        for (auto& component : object.components_)
            toCreate.push_back(component.get());
        for (SceneObject* child : object.children_)
            self(self, *child);
    };
    for (SceneObject* root : roots)
        collect(collect, *root);
    // Being stable, the sort keeps hierarchy order among equals: orders 5, 0, 5 run as second,
    // first, third.
    std::stable_sort(toCreate.begin(), toCreate.end(), [](Component* a, Component* b) {
        return a->ExecutionOrder() < b->ExecutionOrder();
    });
    // Held as Refs because a hook may lead to a later component being freed; its entry then reads
    // as null.
    std::vector<Ref<Component>> refs(toCreate.begin(), toCreate.end());
    for (Ref<Component>& ref : refs) {
        if (Component* component = ref.Get()) Sync(*component);
    }
    // Anything an OnCreate changed in the batch is settled here.
    std::vector<Ref<SceneObject>> rootRefs(roots.begin(), roots.end());
    for (Ref<SceneObject>& root : rootRefs) {
        if (SceneObject* object = root.Get()) SyncSubtree(*object);
    }
}

void Scene::Register(Component& component) {
    component.sequence_ = nextSequence_++;
    NoteStructureChange();
    // Queued rather than inserted, since an update pass may be walking hookOrder_ by index and an
    // insertion would shift its entries.
    pendingHookOrder_.push_back(&component);
    SceneObject& owner = *component.owner_;
    if (batchDepth_ > 0) {
        // Adding a component to an older object draws that object into the batch, so the new hooks
        // wait with the rest.
        if (!owner.inBatch_) {
            owner.inBatch_ = true;
            batchObjects_.push_back(&owner);
        }
        return;
    }
    Sync(component);
}

// The one place that decides which activation hook a component is due. It is idempotent and
// reads the state afresh, so hooks that change activation while it runs stay consistent.
void Scene::Sync(Component& component) {
    SceneObject& owner = *component.owner_;
    if (owner.inBatch_ || component.torndown_) return;
    if (owner.ActiveInHierarchy() && !component.created_) {
        // Here and below, the flag changes before its hook runs, so a Sync made from inside the
        // hook does not run it again.
        component.created_ = true;
        GuardedCall::Run(component.Id(), "OnCreate", [&] { component.OnCreate(); });
        if (component.torndown_) return;
    }
    // Worked out after OnCreate, which may itself have changed enabled_ or the hierarchy.
    bool shouldLive = component.created_ && component.enabled_ && owner.ActiveInHierarchy() &&
                      !Condemned(component);
    if (shouldLive != component.live_) NoteStructureChange();
    if (shouldLive && !component.live_) {
        component.live_ = true;
        // Going off and on again before the first start queues a second entry, which RunStarts
        // skips once started_ is set.
        if (!component.started_) pendingStarts_.emplace_back(&component);
        GuardedCall::Run(component.Id(), "OnEnable", [&] { component.OnEnable(); });
    } else if (!shouldLive && component.live_) {
        component.live_ = false;
        GuardedCall::Run(component.Id(), "OnDisable", [&] { component.OnDisable(); });
    }
    // Disabling the component alone leaves its tasks running; only an inactive hierarchy stops
    // them.
    if (!owner.ActiveInHierarchy()) tasks_.StopAll(component);
}

void Scene::SyncSubtree(SceneObject& object) {
    NoteStructureChange();
    // A flagged object and its children are left to EndBatch.
    if (object.inBatch_) return;
    // Indexes: a hook may add components or children while this walks.
    for (std::size_t i = 0; i < object.components_.size(); ++i)
        Sync(*object.components_[i]);
    for (std::size_t i = 0; i < object.children_.size(); ++i)
        SyncSubtree(*object.children_[i]);
}

void Scene::Detach(SceneObject& object) {
    auto& siblings = object.parent_ ? object.parent_->children_ : roots_;
    std::erase(siblings, &object);
}

void Scene::AppendChild(SceneObject* parent, SceneObject& child) {
    (parent ? parent->children_ : roots_).push_back(&child);
}

void Scene::MergePendingHookOrder() {
    if (pendingHookOrder_.empty()) return;
    auto before = [](const Component* a, const Component* b) {
        int orderA = a->ExecutionOrder();
        int orderB = b->ExecutionOrder();
        return orderA != orderB ? orderA < orderB : a->sequence_ < b->sequence_;
    };
    // Each newcomer lands behind its equals in order: with orders 0 and 10 present, a new 0 goes
    // between them. The search needs a sorted list, so ExecutionOrder must not change once a
    // component is in it.
    for (Component* component : pendingHookOrder_) {
        hookOrder_.insert(std::upper_bound(hookOrder_.begin(), hookOrder_.end(), component, before),
                          component);
    }
    pendingHookOrder_.clear();
}

void Scene::RunStarts() {
    // Merging comes before the starts, so a component made by an OnStart can start in this loop
    // but gets its first update only after the next merge.
    MergePendingHookOrder();
    // Starts made by OnStart hooks join this same loop.
    for (std::size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* component = pendingStarts_[i].Get();
        // An entry that is not live is dropped here; Sync queues it anew when it goes live.
        if (component == nullptr || component->started_ || !component->live_ ||
            Condemned(*component))
            continue;
        component->started_ = true;
        GuardedCall::Run(component->Id(), "OnStart", [&] { component->OnStart(); });
    }
    pendingStarts_.clear();
}

void Scene::RunUpdates() {
    RunStarts();
    iterating_ = true;
    for (std::size_t i = 0; i < hookOrder_.size(); ++i) {
        Component* component = hookOrder_[i];
        // Tested at each step because an earlier hook in the same pass may have disabled or
        // condemned this component.
        if (component->started_ && component->live_ && !Condemned(*component))
            GuardedCall::Run(component->Id(), "OnUpdate", [&] { component->OnUpdate(); });
    }
    iterating_ = false;
}

// Nothing is merged here, so components registered during the update pass sit this one out.
void Scene::RunLateUpdates() {
    iterating_ = true;
    for (std::size_t i = 0; i < hookOrder_.size(); ++i) {
        Component* component = hookOrder_[i];
        if (component->started_ && component->live_ && !Condemned(*component))
            GuardedCall::Run(component->Id(), "OnLateUpdate", [&] { component->OnLateUpdate(); });
    }
    iterating_ = false;
}

void Scene::TearDown(Component& component) {
    if (component.torndown_) return;
    if (component.live_) {
        component.live_ = false;
        GuardedCall::Run(component.Id(), "OnDisable", [&] { component.OnDisable(); });
    }
    // Set before OnDestroy, so a nested teardown or Sync returns early. A component that was never
    // created gets no OnDestroy.
    component.torndown_ = true;
    tasks_.StopAll(component);
    if (component.created_)
        GuardedCall::Run(component.Id(), "OnDestroy", [&] { component.OnDestroy(); });
}

void Scene::TearDownSubtree(SceneObject& object) {
    object.destroyPending_ = true;
    // Children go first, so a parent's teardown hooks run after those below it. Nothing is freed
    // yet.
    for (std::size_t i = 0; i < object.children_.size(); ++i)
        TearDownSubtree(*object.children_[i]);
    for (std::size_t i = 0; i < object.components_.size(); ++i)
        TearDown(*object.components_[i]);
    object.dead_ = true;
}

void Scene::FlushDestroyed() {
    bool removedObjects = false;
    bool removedComponents = false;
    // Hooks that destroy more during the flush are picked up by the same loop.
    while (!destroyQueue_.empty() || !destroyComponentQueue_.empty()) {
        // The index loop also reaches entries that hooks append while it runs, before the queue is
        // cleared.
        for (std::size_t i = 0; i < destroyComponentQueue_.size(); ++i) {
            if (Component* component = destroyComponentQueue_[i].Get()) {
                TearDown(*component);
                removedComponents = true;
            }
        }
        destroyComponentQueue_.clear();
        for (std::size_t i = 0; i < destroyQueue_.size(); ++i) {
            SceneObject* object = destroyQueue_[i].Get();
            if (object == nullptr || object->dead_) continue;
            TearDownSubtree(*object);
            // Detach picks the sibling list through parent_, so the pointer is cleared only
            // afterwards.
            Detach(*object);
            object->parent_ = nullptr;
            object->transform_.parent_ = nullptr;
            removedObjects = true;
        }
        destroyQueue_.clear();
    }
    if (!removedObjects && !removedComponents) return;
    NoteStructureChange();

    auto isGone = [](const Component* component) { return component->torndown_; };
    // The hook lists hold raw pointers and must be pruned before the components are freed below.
    // pendingStarts_ holds Refs, which empty by themselves.
    std::erase_if(hookOrder_, isGone);
    std::erase_if(pendingHookOrder_, isGone);
    if (removedComponents) {
        for (auto& object : objects_) {
            if (object->dead_) continue;
            std::erase_if(object->components_,
                          [](const std::unique_ptr<Component>& c) { return c->torndown_; });
        }
    }
    if (removedObjects) {
        std::erase_if(objects_, [](const std::unique_ptr<SceneObject>& o) { return o->dead_; });
    }
}

void Scene::Clear() {
    // Teardown hooks may create new roots, hence the repeat. Destroy leaves roots_ unchanged, so
    // the inner loop can walk it; the flush does the detaching.
    while (!roots_.empty()) {
        for (SceneObject* root : roots_)
            Destroy(*root);
        FlushDestroyed();
    }
    pendingStarts_.clear();
}

}  // namespace engine
