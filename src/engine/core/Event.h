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

/// An ordered list of handlers without arguments. A handler is its target object and its
/// operation: unsubscribing an equal pair removes the most recent equal subscription.
/// Raising calls the handlers in subscription order, over the list as it was when the raise
/// began: handlers added or removed meanwhile take effect from the next raise. A handler whose
/// target (an engine object) has been destroyed is skipped; one that throws is logged and the
/// raise goes on (GuardedCall).
class Event {
public:
    Event();

    template <class T>
    void Subscribe(T* target, void (T::*operation)()) {
        Add(MakeHandler(target, operation));
    }
    template <class T>
    void Unsubscribe(T* target, void (T::*operation)()) {
        Remove(MakeHandler(target, operation));
    }
    void Subscribe(void (*function)()) { Add(MakeHandler(function)); }
    void Unsubscribe(void (*function)()) { Remove(MakeHandler(function)); }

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

    void Add(const Handler& handler);
    void Remove(const Handler& handler);

    // Shared and replaced on change, so a raise keeps its list without copying it.
    std::shared_ptr<const std::vector<Handler>> handlers_;
};

}  // namespace engine
