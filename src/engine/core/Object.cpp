#include "engine/core/Object.h"

#include "engine/core/ObjectRegistry.h"

namespace engine {

Object::Object() : id_(ObjectRegistry::Register(this)) {}

Object::~Object() {
    ObjectRegistry::Unregister(id_);
}

}  // namespace engine
