#pragma once

#include <span>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace VT::UTILS {

/// Acts on the direct children of an object, in their order. Grandchildren follow their parent
/// through the engine and keep their own flags.
class VChildUtils {
public:
    VChildUtils() = delete;

    /// Destroys every direct child (at the end of the frame). Children added after the call, in
    /// the same frame, stay.
    static void DestroyAllChild(engine::Transform& parent);
    static void DestroyAllChild(engine::SceneObject& parent);
    static void DestroyAllChild(std::span<engine::Transform* const> parents);
    static void DestroyAllChild(std::span<engine::SceneObject* const> parents);
    static void ActiveAllChild(engine::Transform& parent);
    static void DeactiveAllChild(engine::Transform& parent);
};

}  // namespace VT::UTILS
