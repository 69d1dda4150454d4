#pragma once

#include "engine/core/Template.h"

namespace scene {

/// The ball: a disc body with its number, flash and ring, physics off until dropped. The pool
/// copies it; BallPrefab::SetBall gives each copy its number, size and colour.
class BallTemplate {
public:
    static engine::Template Make();
};

}  // namespace scene
