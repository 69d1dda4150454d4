#include "engine/core/Event.h"

#include <utility>

#include "engine/core/GuardedCall.h"

namespace engine {

Event::Event() : handlers_(std::make_shared<const std::vector<Handler>>()) {}

Event::~Event() {
    ReleaseWaiters(EventWaiter::State::Gone);
}

void Event::AddWaiter(EventWaiter& waiter) const {
    waiter.event = this;
    waiter.state = EventWaiter::State::Waiting;
    waiter.previous = nullptr;
    waiter.next = waiters_;
    if (waiters_ != nullptr) waiters_->previous = &waiter;
    waiters_ = &waiter;
}

void Event::RemoveWaiter(EventWaiter& waiter) const {
    if (waiter.event != this) return;
    if (waiter.previous != nullptr)
        waiter.previous->next = waiter.next;
    else
        waiters_ = waiter.next;
    if (waiter.next != nullptr) waiter.next->previous = waiter.previous;
    waiter.event = nullptr;
    waiter.next = waiter.previous = nullptr;
}

void Event::ReleaseWaiters(EventWaiter::State state) const {
    EventWaiter* waiter = std::exchange(waiters_, nullptr);
    while (waiter != nullptr) {
        EventWaiter* next = waiter->next;
        waiter->event = nullptr;
        waiter->next = waiter->previous = nullptr;
        waiter->state = state;
        waiter = next;
    }
}

Event::Handler Event::MakeHandler(void (*function)()) {
    Handler handler;
    handler.function = function;
    handler.invoke = [](const Handler& h) { h.function(); };
    return handler;
}

void Event::Add(const Handler& handler) {
    auto next = std::make_shared<std::vector<Handler>>(*handlers_);
    next->push_back(handler);
    handlers_ = std::move(next);
}

void Event::Remove(const Handler& handler) {
    const auto& current = *handlers_;
    for (std::size_t i = current.size(); i-- > 0;) {
        if (!current[i].SameAs(handler)) continue;
        auto next = std::make_shared<std::vector<Handler>>(current);
        next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
        handlers_ = std::move(next);
        return;
    }
}

void Event::Raise() const {
    // Released before any handler runs: a task that starts waiting inside a handler waits for
    // the next raise.
    ReleaseWaiters(EventWaiter::State::Raised);
    std::shared_ptr<const std::vector<Handler>> snapshot = handlers_;
    for (const Handler& handler : *snapshot) {
        if (handler.targetId.generation != 0 &&
            ObjectRegistry::Resolve(handler.targetId) == nullptr)
            continue;
        // One failing handler does not keep the later ones from hearing the event.
        GuardedCall::Run(handler.targetId, "event handler", [&] { handler.invoke(handler); });
    }
}

void Event::Clear() {
    handlers_ = std::make_shared<const std::vector<Handler>>();
}

}  // namespace engine
