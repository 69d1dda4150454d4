#pragma once

#include "engine/core/Component.h"

/// Marks the game's background; it has no behaviour of its own.
class BackGround final : public engine::Component {
protected:
    void OnStart() override {}
    void OnUpdate() override {}
};
