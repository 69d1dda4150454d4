#pragma once

#include <type_traits>
#include <utility>

#include "engine/tween/TweenCallbacks.h"

namespace engine {

/// Turns a getter and a setter written for a target of type T into the type-erased ones a
/// tween keeps. A getter is `V(T&)` or `V()`; a setter is `void(T&, V)` or `void(V)`. The
/// forms taking the target are preferred: they need no captured pointer.
template <class T, class Getter>
struct TweenBinding {
    static constexpr bool kTakesTarget = std::is_invocable_v<Getter&, T&>;
    using Value =
        std::decay_t<typename std::conditional_t<kTakesTarget, std::invoke_result<Getter&, T&>,
                                                 std::invoke_result<Getter&>>::type>;

    static Value Get(Getter& getter, Object& target) {
        if constexpr (kTakesTarget)
            return getter(static_cast<T&>(target));
        else
            return getter();
    }
    template <class Setter>
    static void Set(Setter& setter, Object& target, Value value) {
        if constexpr (std::is_invocable_v<Setter&, T&, Value>)
            setter(static_cast<T&>(target), value);
        else
            setter(value);
    }

    static TweenGetter MakeGetter(Getter getter) {
        return [getter](Object& target) mutable { return TweenValue::Of(Get(getter, target)); };
    }
    template <class Setter>
    static TweenSetter MakeSetter(Setter setter) {
        static_assert(
            std::is_invocable_v<Setter&, T&, Value> || std::is_invocable_v<Setter&, Value>,
            "the setter must take (T&, V) or (V), V being the getter's type");
        return [setter](Object& target, const TweenValue& value) mutable {
            Set(setter, target, value.template As<Value>());
        };
    }
};

}  // namespace engine
