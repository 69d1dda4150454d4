#pragma once

#include "engine/core/Vector3.h"
#include "engine/tween/ShakeRandomnessMode.h"
#include "engine/tween/Tween.h"

namespace engine {

class Transform;

// Tweens of a transform, bound to its scene object: destroying the object ends them, and
// KillTarget(object or transform) reaches them. Each reads its start value when it starts.

/// Local scale to `endValue`.
Tween DOScale(Transform& transform, Vector3 endValue, float duration);
/// Local scale to `endValue` on every axis.
Tween DOScale(Transform& transform, float endValue, float duration);
/// World position to `endValue`.
Tween DOMove(Transform& transform, Vector3 endValue, float duration);
/// Local position to `endValue`.
Tween DOLocalMove(Transform& transform, Vector3 endValue, float duration);
/// Local x alone to `endValue`; y and z stay free for other code to move.
Tween DOLocalMoveX(Transform& transform, float endValue, float duration);
/// Shakes the local position on x and y by up to `strength`; ends exactly where it started.
Tween DOShakePosition(Transform& transform, float duration, float strength, int vibrato = 10,
                      float randomness = 90.0f, bool snapping = false, bool fadeOut = true,
                      ShakeRandomnessMode mode = ShakeRandomnessMode::Full);
/// Shakes the local position by up to `strength` per axis; ends exactly where it started.
Tween DOShakePosition(Transform& transform, float duration, Vector3 strength, int vibrato = 10,
                      float randomness = 90.0f, bool snapping = false, bool fadeOut = true,
                      ShakeRandomnessMode mode = ShakeRandomnessMode::Full);
/// Punches the local scale toward start + `punch` and lets it swing back to exactly the start.
Tween DOPunchScale(Transform& transform, Vector3 punch, float duration, int vibrato = 10,
                   float elasticity = 1.0f);

}  // namespace engine
