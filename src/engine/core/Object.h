#pragma once

#include "engine/core/ListenerLink.h"
#include "engine/core/ObjectId.h"

namespace engine {

/// Base of everything the scene owns (scene objects and components). Registers an id on
/// construction and gives it up on destruction, which is what empties every Ref to it. Its
/// destruction also removes every listener it owns (see ListenerLink) from the events, UI
/// events and tweens they were registered on.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    ObjectId Id() const { return id_; }

protected:
    Object();

private:
    friend class ListenerLink;
    ObjectId id_;
    ListenerLink* listeners_ = nullptr;
};

}  // namespace engine
