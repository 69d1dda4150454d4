#pragma once

namespace engine {

class Object;

/// One registration of a listener that names the engine object owning it: an event handler, a
/// UI listener or a tween completion. The rule for every listener: it lives no longer than its
/// owner. The owner keeps its links in an intrusive list and, when it is destroyed, unlinks
/// each and calls its `drop`, which removes the entry from wherever it is registered; so the
/// cost of a destruction is the owner's own listeners, and a list never keeps dead entries.
///
/// Like an intrusive hook, a link is not a value: a copy starts unlinked, and assigning over a
/// linked one unlinks it (so a container slot reset with `slot = Slot{}` lets go of its owner).
class ListenerLink {
public:
    /// Called once the owner is going; the link is already unlinked and may be freed.
    using Drop = void (*)(ListenerLink& link);

    ListenerLink() = default;
    ListenerLink(const ListenerLink&) noexcept {}
    ListenerLink& operator=(const ListenerLink&) noexcept {
        Unlink();
        return *this;
    }
    ~ListenerLink() { Unlink(); }

    /// Joins `owner`'s list (leaving any earlier owner's first).
    void Link(Object& owner, Drop drop, void* context);
    /// Leaves the owner's list; nothing when not linked.
    void Unlink();
    bool Linked() const { return owner_ != nullptr; }
    Object* Owner() const { return owner_; }
    /// What the container gave Link, to find its entry again in `drop`.
    void* Context() const { return context_; }

private:
    friend class Object;
    Object* owner_ = nullptr;
    ListenerLink* next_ = nullptr;
    ListenerLink* previous_ = nullptr;
    Drop drop_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace engine
