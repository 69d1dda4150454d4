#pragma once

#include "engine/core/ObjectId.h"

namespace engine {

/// Base of everything the scene owns (scene objects and components). Registers an id on
/// construction and gives it up on destruction, which is what empties every Ref to it.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    ObjectId Id() const { return id_; }

protected:
    Object();

private:
    ObjectId id_;
};

}  // namespace engine
