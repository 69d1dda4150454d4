/*
 * Keeps two listener lists that are copied and swapped on every edit, so a call in progress goes
 * on reading the list it started with. Append and Erase do the swapping for both lists. An owned
 * entry also has a heap-allocated link registered with its owner, whose callback DropOwned takes
 * the entry out again. The event owns these links, so each path that discards an entry must delete
 * its link exactly once.
 */
#include "engine/ui/UIEvent.h"

#include <algorithm>
#include <utility>

#include "engine/core/ObjectRegistry.h"

namespace engine {

UIEvent::UIEvent(const UIEvent& other)
    : persistent_(CopyOf(other.persistent_)),
      runtime_(CopyOf(other.runtime_)),
      nextId_(other.nextId_) {}

UIEvent& UIEvent::operator=(const UIEvent& other) {
    // Without this check the links would be deleted first and CopyOf would then read them.
    if (this == &other) return *this;
    ReleaseLinks(persistent_);
    ReleaseLinks(runtime_);
    persistent_ = CopyOf(other.persistent_);
    runtime_ = CopyOf(other.runtime_);
    nextId_ = other.nextId_;
    return *this;
}

UIEvent::~UIEvent() {
    ReleaseLinks(persistent_);
    ReleaseLinks(runtime_);
}

UIEvent::Shared UIEvent::CopyOf(const Shared& list) {
    if (!list) return nullptr;
    auto copy = std::make_shared<List>(*list);
    for (Entry& entry : *copy) {
        if (entry.link == nullptr) continue;
        Object* owner = entry.link->Owner();
        // The copied entry still points at the source event's link. It needs its own, with this
        // event as context, or both events would delete the same one.
        entry.link = new ListenerLink;
        entry.link->Link(*owner, &DropOwned, this);
    }
    return copy;
}

void UIEvent::ReleaseLinks(const Shared& list) {
    if (!list) return;
    for (const Entry& entry : *list)
        delete entry.link;
}

void UIEvent::Append(Shared& list, Entry entry, Object* owner) {
    auto next = list ? std::make_shared<List>(*list) : std::make_shared<List>();
    // Room is made before the link exists, so the push_back below cannot fail for memory and leave
    // a registered link that no list holds.
    next->reserve(next->size() + 1);
    if (owner != nullptr) {
        entry.owner = owner->Id();
        entry.link = new ListenerLink;
        entry.link->Link(*owner, &DropOwned, this);
    }
    next->push_back(std::move(entry));
    list = std::move(next);
}

bool UIEvent::Erase(Shared& list, const ListenerLink* link, ListenerId id) {
    if (!list) return false;
    auto found = std::find_if(list->begin(), list->end(), [&](const Entry& entry) {
        return link != nullptr ? entry.link == link : entry.id == id;
    });
    if (found == list->end()) return false;
    // A removal by id deletes the link here; in a removal by link, DropOwned deletes it after
    // Erase returns.
    if (link == nullptr) delete found->link;
    auto next = std::make_shared<List>(*list);
    // The iterator belongs to the old list, so its index is carried over to the copy.
    next->erase(next->begin() + (found - list->begin()));
    list = std::move(next);
    return true;
}

void UIEvent::DropOwned(ListenerLink& link) {
    UIEvent& event = *static_cast<UIEvent*>(link.Context());
    if (!Erase(event.runtime_, &link, 0)) Erase(event.persistent_, &link, 0);
    delete &link;
}

void UIEvent::AddPersistent(Listener listener, Object* owner) {
    // Id 0 marks a persistent entry, which RemoveListener cannot name.
    Append(persistent_, Entry{0, std::move(listener), {}, nullptr}, owner);
}

UIEvent::ListenerId UIEvent::AddRuntime(Listener listener, Object* owner) {
    ListenerId id = nextId_++;
    Append(runtime_, Entry{id, std::move(listener), {}, nullptr}, owner);
    return id;
}

bool UIEvent::RemoveListener(ListenerId id) {
    if (id == 0) return false;
    return Erase(runtime_, nullptr, id);
}

void UIEvent::RemoveAllListeners() {
    ReleaseLinks(runtime_);
    runtime_.reset();
}

void UIEvent::Invoke() const {
    // The loop reads only these local pointers, so a listener can edit the event without freeing
    // the list being walked.
    Shared persistent = persistent_;
    Shared runtime = runtime_;
    for (const auto* list : {persistent.get(), runtime.get()}) {
        if (list == nullptr) continue;
        for (const Entry& entry : *list) {
            // An owner destroyed by an earlier listener of this Invoke: its entry is already
            // out of the event, but still in this snapshot.
            if (entry.owner.generation != 0 && ObjectRegistry::Resolve(entry.owner) == nullptr)
                continue;
            // Calling an empty std::function would throw.
            if (entry.listener) entry.listener();
        }
    }
}

std::size_t UIEvent::PersistentListenerCount() const {
    return persistent_ ? persistent_->size() : 0;
}

std::size_t UIEvent::ListenerCount() const {
    return runtime_ ? runtime_->size() : 0;
}

}  // namespace engine
