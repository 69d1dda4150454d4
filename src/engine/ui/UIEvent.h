#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

/// The click event of a button: listeners authored with the scene (persistent) and listeners
/// added at run time. Invoke calls the persistent ones, then the run-time ones, each in the
/// order added, over the lists as they were when it began: listeners added or removed by a
/// listener take effect from the next Invoke.
class UIEvent {
public:
    using Listener = std::function<void()>;
    /// Names a run-time listener for RemoveListener; 0 names none.
    using ListenerId = std::uint64_t;

    /// A listener that belongs to the scene: RemoveAllListeners keeps it.
    void AddPersistentListener(Listener listener);
    /// A run-time listener; the id removes it again.
    ListenerId AddListener(Listener listener);
    /// Removes that run-time listener; false when it is not (or no longer) there.
    bool RemoveListener(ListenerId id);
    /// Removes every run-time listener; persistent ones stay.
    void RemoveAllListeners();

    /// Calls every listener: persistent ones first, then run-time ones.
    void Invoke() const;

    /// How many persistent / run-time listeners there are.
    std::size_t PersistentListenerCount() const;
    std::size_t ListenerCount() const;

private:
    struct Entry {
        ListenerId id = 0;
        Listener listener;
    };
    using List = std::vector<Entry>;

    // Replaced (never changed in place) on every edit, so an Invoke keeps its snapshot by
    // holding the pointer, without copying listeners.
    std::shared_ptr<const List> persistent_;
    std::shared_ptr<const List> runtime_;
    ListenerId nextId_ = 1;
};

}  // namespace engine
