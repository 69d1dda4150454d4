#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

/// A callback slot holding one callable or a chain of several. `=` replaces whatever was
/// there (nullptr empties it), `+=` appends to the chain; calling runs the chain in the order
/// it was built. A call walks the chain as it was when the call began, so a callback may
/// reassign or extend its own slot and the change applies from the next call.
template <class... Args>
class VAction {
public:
    using Callback = std::function<void(Args...)>;

    VAction() = default;
    VAction(std::nullptr_t) {}
    /// Any callable taking `Args...`; an empty std::function leaves the slot empty.
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, VAction> &&
             std::is_invocable_v<std::decay_t<F>&, Args...>) VAction(F&& callable) {
        *this += Callback(std::forward<F>(callable));
    }

    /// Appends `callback` to the chain; an empty one is ignored.
    VAction& operator+=(Callback callback) {
        if (!callback) return *this;
        auto next = chain_ ? std::make_shared<Chain>(*chain_) : std::make_shared<Chain>();
        next->push_back(std::move(callback));
        chain_ = std::move(next);
        return *this;
    }

    /// True when at least one callback is set.
    explicit operator bool() const { return chain_ && !chain_->empty(); }
    /// How many callbacks the chain holds.
    std::size_t Count() const { return chain_ ? chain_->size() : 0; }

    /// Runs every callback, in the order added.
    void operator()(Args... args) const {
        std::shared_ptr<const Chain> snapshot = chain_;
        if (!snapshot) return;
        for (const Callback& callback : *snapshot)
            callback(args...);
    }

private:
    using Chain = std::vector<Callback>;

    // Replaced on every edit, never changed in place: a running call keeps its snapshot.
    std::shared_ptr<const Chain> chain_;
};
