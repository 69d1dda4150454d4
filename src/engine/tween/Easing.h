#pragma once

#include "engine/tween/Ease.h"

namespace engine {

/// The easing curves as functions of progress.
class Easing {
public:
    /// The curve at `t`: exactly 0 at or below 0 and exactly 1 at or above 1.
    static float Evaluate(Ease ease, float t);
};

}  // namespace engine
