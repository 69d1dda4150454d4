#pragma once

#include <cstddef>
#include <type_traits>

#include "engine/core/Object.h"
#include "engine/core/ObjectRegistry.h"

namespace engine {

/// A weak reference to a scene object or component. It owns nothing and reads as empty once
/// its target is destroyed; keep one of these, never a raw pointer, across frames.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : id_(target ? static_cast<const Object*>(target)->Id() : ObjectId{}) {}
    Ref(T& target) : Ref(&target) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.Get()) {}

    /// The target, or nullptr once it is destroyed.
    T* Get() const {
        Object* object = ObjectRegistry::Resolve(id_);
        // Ids are only ever made from a T (or something derived from it).
        return object ? static_cast<T*>(object) : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    ObjectId Id() const { return id_; }
    void Reset() { id_ = {}; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    ObjectId id_;
};

}  // namespace engine
