#include "engine/ui/UIEvent.h"

#include <algorithm>
#include <utility>

namespace engine {

namespace {
template <class List, class Entry>
std::shared_ptr<const List> Appended(const std::shared_ptr<const List>& list, Entry entry) {
    auto next = list ? std::make_shared<List>(*list) : std::make_shared<List>();
    next->push_back(std::move(entry));
    return next;
}
}  // namespace

void UIEvent::AddPersistentListener(Listener listener) {
    persistent_ = Appended(persistent_, Entry{0, std::move(listener)});
}

UIEvent::ListenerId UIEvent::AddListener(Listener listener) {
    ListenerId id = nextId_++;
    runtime_ = Appended(runtime_, Entry{id, std::move(listener)});
    return id;
}

bool UIEvent::RemoveListener(ListenerId id) {
    if (!runtime_ || id == 0) return false;
    auto found = std::find_if(runtime_->begin(), runtime_->end(),
                              [id](const Entry& entry) { return entry.id == id; });
    if (found == runtime_->end()) return false;
    auto next = std::make_shared<List>(*runtime_);
    next->erase(next->begin() + (found - runtime_->begin()));
    runtime_ = std::move(next);
    return true;
}

void UIEvent::RemoveAllListeners() {
    runtime_.reset();
}

void UIEvent::Invoke() const {
    std::shared_ptr<const List> persistent = persistent_;
    std::shared_ptr<const List> runtime = runtime_;
    for (const auto* list : {persistent.get(), runtime.get()}) {
        if (list == nullptr) continue;
        for (const Entry& entry : *list) {
            if (entry.listener) entry.listener();
        }
    }
}

std::size_t UIEvent::PersistentListenerCount() const {
    return persistent_ ? persistent_->size() : 0;
}

std::size_t UIEvent::ListenerCount() const {
    return runtime_ ? runtime_->size() : 0;
}

}  // namespace engine
