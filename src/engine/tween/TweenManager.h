#pragma once

#include "engine/core/EngineModule.h"

namespace engine {

/// Advances every running tween once per frame, scaled ones by scaled time and real-time
/// ones by real time, and runs their completions.
class TweenManager final : public EngineModule {
public:
    TweenManager();
    ~TweenManager() override;

    void OnTweens() override;
};

}  // namespace engine
