#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/ObjectRegistry.h"

namespace engine {

/// A task waiting for one raise of an Event (WaitForEvent): a one-shot entry that the event
/// marks and drops when it is raised or destroyed, and that the waiter drops when it ends
/// first. It lives in the waiting task's frame, so waiting allocates nothing.
struct EventWaiter {
    enum class State : unsigned char { Waiting, Raised, Gone };
    const class Event* event = nullptr;
    EventWaiter* next = nullptr;
    EventWaiter* previous = nullptr;
    State state = State::Waiting;
};

/// An ordered list of handlers without arguments. A handler is its target object and its
/// operation: unsubscribing an equal pair removes the most recent equal subscription.
/// Raising calls the handlers in subscription order, over the list as it was when the raise
/// began: handlers added or removed meanwhile take effect from the next raise. One that throws
/// is logged and the raise goes on (GuardedCall).
///
/// Lifetime: a target that is an engine object (component, scene object) owns its handler.
/// Its destruction removes the handler (Count drops), through the object's own list of
/// registrations (ListenerLink), so nothing dead is kept or walked. A destruction in the
/// middle of a raise (only a non-scene object can go at once; the scene's Destroy waits for
/// the end of the frame) also keeps the raise from calling it: the raise's snapshot skips
/// targets that are gone by their turn. Any other target is the subscriber's to keep alive
/// until it unsubscribes; a plain function needs nothing.
class Event {
public:
    Event();
    // Copies take the handlers (owned ones stay owned); waiting tasks stay with the event
    // they wait on.
    Event(const Event& other);
    Event& operator=(const Event& other);
    /// Tasks still waiting on it resume, told it is gone.
    ~Event();

    template <class T>
    void Subscribe(T* target, void (T::*operation)()) {
        Object* owner = nullptr;
        if constexpr (std::is_base_of_v<Object, T>) owner = target;
        Add(MakeHandler(target, operation), owner);
    }
    template <class T>
    void Unsubscribe(T* target, void (T::*operation)()) {
        Remove(MakeHandler(target, operation));
    }
    void Subscribe(void (*function)()) { Add(MakeHandler(function), nullptr); }
    void Unsubscribe(void (*function)()) { Remove(MakeHandler(function)); }

    /// Also resumes, next task pass, the tasks that were waiting for a raise when it began.
    void Raise() const;
    std::size_t Count() const { return handlers_->size(); }
    void Clear();

private:
    using MemberBits = std::array<std::byte, sizeof(void (Object::*)())>;
    struct Handler {
        void* target = nullptr;
        ObjectId targetId;  // set when the target is an engine object, to notice its end
        MemberBits operation{};
        void (*function)() = nullptr;
        void (*invoke)(const Handler&) = nullptr;
        // The registration in the target's list when the target is an engine object. Only
        // edits read it (a raise checks targetId), so a snapshot may outlive it.
        ListenerLink* link = nullptr;

        bool SameAs(const Handler& other) const {
            return target == other.target && invoke == other.invoke && function == other.function &&
                   operation == other.operation;
        }
    };

    template <class T>
    static Handler MakeHandler(T* target, void (T::*operation)()) {
        using Member = void (T::*)();
        static_assert(sizeof(Member) <= sizeof(MemberBits), "member pointer too large");
        Handler handler;
        handler.target = target;
        if constexpr (std::is_base_of_v<Object, T>) {
            if (target != nullptr) handler.targetId = static_cast<Object*>(target)->Id();
        }
        std::memcpy(handler.operation.data(), &operation, sizeof(Member));
        handler.invoke = [](const Handler& h) {
            Member member;
            std::memcpy(&member, h.operation.data(), sizeof(Member));
            (static_cast<T*>(h.target)->*member)();
        };
        return handler;
    }
    static Handler MakeHandler(void (*function)());

    friend class WaitForEvent;
    void AddWaiter(EventWaiter& waiter) const;
    void RemoveWaiter(EventWaiter& waiter) const;
    void ReleaseWaiters(EventWaiter::State state) const;

    void Add(Handler handler, Object* owner);
    // A copy of `handlers` whose owned entries have registrations of their own, for this event.
    std::shared_ptr<const std::vector<Handler>> CopyOf(const std::vector<Handler>& handlers);
    void Remove(const Handler& handler);
    // Unlinks and frees the registrations of the current list (before it is dropped).
    void ReleaseLinks();
    // The drop of an owned handler: its owner is going.
    static void DropOwned(ListenerLink& link);
    void RemoveAt(std::size_t index);

    // Shared and replaced on change, so a raise keeps its list without copying it.
    std::shared_ptr<const std::vector<Handler>> handlers_;
    mutable EventWaiter* waiters_ = nullptr;
};

}  // namespace engine
