/*
 * Keeps the handlers in a shared vector that is never changed in place: each edit builds a new
 * vector and swaps it in, so a raise holding the old one iterates undisturbed. An owned handler
 * also carries a heap-allocated ListenerLink, which the event frees when the entry goes; lists and
 * snapshots copy only the pointer. Waiting tasks sit in a separate intrusive list, which raising
 * or destroying the event empties.
 */
#include "engine/core/Event.h"

#include <utility>

#include "engine/core/GuardedCall.h"

namespace engine {

Event::Event() : handlers_(std::make_shared<const std::vector<Handler>>()) {}

Event::Event(const Event& other) : handlers_(CopyOf(*other.handlers_)) {}

Event& Event::operator=(const Event& other) {
    // Self-assignment would free the links that CopyOf then reads the owners from.
    if (this == &other) return *this;
    ReleaseLinks();
    handlers_ = CopyOf(*other.handlers_);
    return *this;
}

Event::~Event() {
    ReleaseWaiters(EventWaiter::State::Gone);
    ReleaseLinks();
}

std::shared_ptr<const std::vector<Event::Handler>> Event::CopyOf(
    const std::vector<Handler>& handlers) {
    auto copy = std::make_shared<std::vector<Handler>>(handlers);
    // The copied entries still point at the source's links. Each owned one gets a new link to the
    // same owner, so that either event can free its own.
    for (Handler& handler : *copy) {
        if (handler.link == nullptr) continue;
        Object* owner = handler.link->Owner();
        handler.link = new ListenerLink;
        handler.link->Link(*owner, &DropOwned, this);
    }
    return copy;
}

void Event::ReleaseLinks() {
    // Frees them; the list itself is replaced or dropped right after.
    for (const Handler& handler : *handlers_)
        delete handler.link;
}

void Event::DropOwned(ListenerLink& link) {
    Event& event = *static_cast<Event*>(link.Context());
    const auto& current = *event.handlers_;
    for (std::size_t i = 0; i < current.size(); ++i) {
        // Matched by link, not by SameAs: a pair subscribed twice has two links, and only this one
        // is being dropped.
        if (current[i].link != &link) continue;
        event.RemoveAt(i);
        break;
    }
    delete &link;
}

void Event::RemoveAt(std::size_t index) {
    auto next = std::make_shared<std::vector<Handler>>(*handlers_);
    next->erase(next->begin() + static_cast<std::ptrdiff_t>(index));
    handlers_ = std::move(next);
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
    // A raise or the event's end has already detached the waiter and cleared its event, so
    // removing it afterwards does nothing.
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

void Event::Add(Handler handler, Object* owner) {
    auto next = std::make_shared<std::vector<Handler>>(*handlers_);
    // Room is made before the link exists, so push_back cannot throw and leave a registered link
    // without an entry.
    next->reserve(next->size() + 1);
    if (owner != nullptr) {
        handler.link = new ListenerLink;
        handler.link->Link(*owner, &DropOwned, this);
    }
    next->push_back(handler);
    handlers_ = std::move(next);
}

void Event::Remove(const Handler& handler) {
    const auto& current = *handlers_;
    // Walks from the newest entry: with A, B, A, removing A drops index 2. On an empty list the
    // test fails before any index is used.
    for (std::size_t i = current.size(); i-- > 0;) {
        if (!current[i].SameAs(handler)) continue;
        delete current[i].link;
        RemoveAt(i);
        return;
    }
}

void Event::Raise() const {
    // Released before any handler runs: a task that starts waiting inside a handler waits for
    // the next raise.
    ReleaseWaiters(EventWaiter::State::Raised);
    std::shared_ptr<const std::vector<Handler>> snapshot = handlers_;
    for (const Handler& handler : *snapshot) {
        // Generation 0 marks a target that is no engine object, which is called without a lookup.
        if (handler.targetId.generation != 0 &&
            ObjectRegistry::Resolve(handler.targetId) == nullptr)
            continue;
        // One failing handler does not keep the later ones from hearing the event.
        GuardedCall::Run(handler.targetId, "event handler", [&] { handler.invoke(handler); });
    }
}

void Event::Clear() {
    ReleaseLinks();
    handlers_ = std::make_shared<const std::vector<Handler>>();
}

}  // namespace engine
