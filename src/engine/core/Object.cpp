#include "engine/core/Object.h"

#include "engine/core/ObjectRegistry.h"

namespace engine {

Object::Object() : id_(ObjectRegistry::Register(this)) {}

Object::~Object() {
    // Refs empty first, so a raise that is under way (a drop may run inside one) skips what
    // this object owned even in the snapshot it holds.
    ObjectRegistry::Unregister(id_);
    while (ListenerLink* link = listeners_) {
        const ListenerLink::Drop drop = link->drop_;
        link->Unlink();
        if (drop != nullptr) drop(*link);
    }
}

void ListenerLink::Link(Object& owner, Drop drop, void* context) {
    Unlink();
    owner_ = &owner;
    drop_ = drop;
    context_ = context;
    previous_ = nullptr;
    next_ = owner.listeners_;
    if (next_ != nullptr) next_->previous_ = this;
    owner.listeners_ = this;
}

void ListenerLink::Unlink() {
    if (owner_ == nullptr) return;
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else
        owner_->listeners_ = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
    owner_ = nullptr;
    next_ = previous_ = nullptr;
}

}  // namespace engine
