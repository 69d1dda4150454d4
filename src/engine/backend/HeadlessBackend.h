#pragma once

#include "engine/backend/Backend.h"

namespace engine {

/// No window and no waiting: every frame lasts exactly `frameSeconds` of game time.
class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(double frameSeconds = 1.0 / 60.0) : frameSeconds_(frameSeconds) {}

    double NextFrameSeconds() override { return frameSeconds_; }
    void PollEvents() override {}
    void Present() override {}
    bool CloseRequested() const override { return false; }
    bool IsHeadless() const override { return true; }

    void SetFrameSeconds(double seconds) { frameSeconds_ = seconds; }

private:
    double frameSeconds_;
};

}  // namespace engine
