#pragma once

#include "engine/core/EngineModule.h"

namespace engine {

/// The 2D physics world (Box2D). Steps once per fixed step and delivers the contact and
/// zone hooks collected during the step right after it.
class PhysicsWorld final : public EngineModule {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    void OnFixedStep() override;
};

}  // namespace engine
