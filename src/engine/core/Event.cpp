#include "engine/core/Event.h"

#include "engine/core/GuardedCall.h"

namespace engine {

Event::Event() : handlers_(std::make_shared<const std::vector<Handler>>()) {}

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
