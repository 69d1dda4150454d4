#pragma once

namespace engine {

/// A subsystem that takes part in the frame (physics, pointer events, tweens, rendering).
/// Engine::RunFrame calls each stage for every module in the order they were added.
class EngineModule {
public:
    virtual ~EngineModule() = default;

    /// After the platform events of the frame are read.
    virtual void OnInput() {}
    /// Once per fixed physics step due this frame (none while the time scale is 0).
    virtual void OnFixedStep() {}
    /// After timed tasks resume.
    virtual void OnTweens() {}
    /// Draws the frame, in module order.
    virtual void OnRender() {}
};

}  // namespace engine
