#pragma once

#include "engine/core/EngineModule.h"

namespace engine {

class Backend;

/// Draws the world through the main camera: every enabled sprite renderer on an active
/// object, by draw order.
class Renderer final : public EngineModule {
public:
    explicit Renderer(Backend& backend);
    ~Renderer() override;

    void OnRender() override;

private:
    Backend& backend_;
};

}  // namespace engine
