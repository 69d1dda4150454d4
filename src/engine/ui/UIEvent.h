#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/ListenerLink.h"
#include "engine/core/Object.h"
#include "engine/core/ObjectId.h"

namespace engine {

/// The click event of a button: listeners authored with the scene (persistent) and listeners
/// added at run time. Invoke calls the persistent ones, then the run-time ones, each in the
/// order added, over the lists as they were when it began: listeners added or removed by a
/// listener take effect from the next Invoke.
///
/// Lifetime: a listener may name its owner, the engine object whose code it runs
/// (AddListener(this, ...)). The owner's destruction removes it from the event (the count
/// drops), and an Invoke under way skips it from then on, so its callable may use the owner
/// freely: `onClick.AddListener(this, &Menu::Close)`, `AddListener(*this, [this] {...})`. A
/// listener without an owner must capture nothing that can be destroyed before the event (a
/// free function, values, something that outlives the button); a raw `this` there is the bug
/// the owner forms exist to prevent.
class UIEvent {
public:
    using Listener = std::function<void()>;
    /// Names a run-time listener for RemoveListener; 0 names none.
    using ListenerId = std::uint64_t;

    UIEvent() = default;
    // Copies take the listeners (owned ones stay owned by the same objects).
    UIEvent(const UIEvent& other);
    UIEvent& operator=(const UIEvent& other);
    ~UIEvent();

    /// A listener that belongs to the scene: RemoveAllListeners keeps it.
    void AddPersistentListener(Listener listener) { AddPersistent(std::move(listener), nullptr); }
    /// The same, removed when `owner` is destroyed.
    void AddPersistentListener(Object& owner, Listener listener) {
        AddPersistent(std::move(listener), &owner);
    }
    /// A run-time listener without an owner; the id removes it again.
    ListenerId AddListener(Listener listener) { return AddRuntime(std::move(listener), nullptr); }
    /// A run-time listener removed when `owner` is destroyed.
    ListenerId AddListener(Object& owner, Listener listener) {
        return AddRuntime(std::move(listener), &owner);
    }
    /// Calls `object->*method()`; owned by `object` when it is an engine object.
    template <class T>
    ListenerId AddListener(T* object, void (T::*method)()) {
        Object* owner = nullptr;
        if constexpr (std::is_base_of_v<Object, T>) owner = object;
        return AddRuntime([object, method] { (object->*method)(); }, owner);
    }
    /// Removes that run-time listener; false when it is not (or no longer) there.
    bool RemoveListener(ListenerId id);
    /// Removes every run-time listener; persistent ones stay.
    void RemoveAllListeners();

    /// Calls every listener: persistent ones first, then run-time ones.
    void Invoke() const;

    /// How many persistent / run-time listeners there are.
    std::size_t PersistentListenerCount() const;
    std::size_t ListenerCount() const;

private:
    struct Entry {
        ListenerId id = 0;
        Listener listener;
        ObjectId owner;  // empty: no owner
        // The registration in the owner's list; only edits read it, so a snapshot held by an
        // Invoke may outlive it.
        ListenerLink* link = nullptr;
    };
    using List = std::vector<Entry>;
    using Shared = std::shared_ptr<const List>;

    void AddPersistent(Listener listener, Object* owner);
    ListenerId AddRuntime(Listener listener, Object* owner);
    void Append(Shared& list, Entry entry, Object* owner);
    Shared CopyOf(const Shared& list);
    static void ReleaseLinks(const Shared& list);
    static void DropOwned(ListenerLink& link);
    static bool Erase(Shared& list, const ListenerLink* link, ListenerId id);

    // Replaced (never changed in place) on every edit, so an Invoke keeps its snapshot by
    // holding the pointer, without copying listeners.
    Shared persistent_;
    Shared runtime_;
    ListenerId nextId_ = 1;
};

}  // namespace engine
