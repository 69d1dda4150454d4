#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace engine {

template <class Signature, std::size_t Capacity>
class InlineFunction;

/// A callable kept inside the object, in `Capacity` bytes: making, copying and calling it
/// never touch the heap. It takes only callables that are trivially copyable and trivially
/// destructible (lambdas capturing pointers, Refs, numbers), which a static_assert enforces,
/// so it can be copied and dropped as plain bytes.
template <class R, class... Args, std::size_t Capacity>
class InlineFunction<R(Args...), Capacity> {
public:
    InlineFunction() = default;

    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, InlineFunction>) InlineFunction(F&& callable) {
        using Stored = std::decay_t<F>;
        static_assert(sizeof(Stored) <= Capacity,
                      "callable too large: capture less (a pointer, a Ref, a few numbers)");
        static_assert(alignof(Stored) <= alignof(std::max_align_t), "callable over-aligned");
        static_assert(
            std::is_trivially_copyable_v<Stored> && std::is_trivially_destructible_v<Stored>,
            "capture only trivially copyable values (pointers, Refs, numbers), "
            "nothing that owns memory such as std::string or std::function");
        static_assert(std::is_invocable_r_v<R, Stored&, Args...>, "callable has the wrong shape");
        ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(callable));
        invoke_ = [](void* storage, Args... args) -> R {
            return (*std::launder(static_cast<Stored*>(storage)))(std::forward<Args>(args)...);
        };
    }

    /// Calls the callable; it must not be empty.
    R operator()(Args... args) { return invoke_(storage_, std::forward<Args>(args)...); }
    explicit operator bool() const { return invoke_ != nullptr; }

private:
    alignas(std::max_align_t) std::byte storage_[Capacity] = {};
    R (*invoke_)(void*, Args...) = nullptr;
};

}  // namespace engine
