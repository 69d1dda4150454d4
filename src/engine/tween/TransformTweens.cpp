/*
 * Builds the stock tweens of a transform by handing the current engine's TweenManager a getter, a
 * setter and the values to reach. The target is the scene object that owns the transform, so the
 * callables receive that object and fetch its transform anew on each call instead of keeping a
 * pointer to it. Nothing moves during these calls: the manager sets values in its frame update,
 * and the returned handle can take settings until then.
 */
#include "engine/tween/TransformTweens.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tween/TweenManager.h"

namespace engine {

namespace {

// Looked up on each call, so an engine must be running before a tween is made here.
TweenManager& Tweens() {
    return Engine::Current().Tweens();
}

Vector3 LocalScaleOf(SceneObject& object) {
    return object.GetTransform().LocalScale();
}
void SetLocalScaleOf(SceneObject& object, Vector3 scale) {
    object.GetTransform().SetLocalScale(scale);
}
Vector3 LocalPositionOf(SceneObject& object) {
    return object.GetTransform().LocalPosition();
}
void SetLocalPositionOf(SceneObject& object, Vector3 position) {
    object.GetTransform().SetLocalPosition(position);
}

}  // namespace

Tween DOScale(Transform& transform, Vector3 endValue, float duration) {
    return Tweens().To(transform.Owner(), LocalScaleOf, SetLocalScaleOf, endValue, duration);
}

Tween DOScale(Transform& transform, float endValue, float duration) {
    return DOScale(transform, Vector3{endValue, endValue, endValue}, duration);
}

Tween DOMove(Transform& transform, Vector3 endValue, float duration) {
    return Tweens().To(
        transform.Owner(), [](SceneObject& o) { return o.GetTransform().Position(); },
        [](SceneObject& o, Vector3 p) { o.GetTransform().SetPosition(p); }, endValue, duration);
}

Tween DOLocalMove(Transform& transform, Vector3 endValue, float duration) {
    return Tweens().To(transform.Owner(), LocalPositionOf, SetLocalPositionOf, endValue, duration);
}

Tween DOLocalMoveX(Transform& transform, float endValue, float duration) {
    return Tweens().To(
        transform.Owner(), [](SceneObject& o) { return o.GetTransform().LocalPosition().x; },
        [](SceneObject& o, float x) {
            // The whole position is read again at each step and only x is replaced, so whatever
            // other code wrote to y and z since the last step survives.
            Vector3 p = o.GetTransform().LocalPosition();
            p.x = x;
            o.GetTransform().SetLocalPosition(p);
        },
        endValue, duration);
}

Tween DOShakePosition(Transform& transform, float duration, float strength, int vibrato,
                      float randomness, bool snapping, bool fadeOut, ShakeRandomnessMode mode) {
    // A strength of 0.5 becomes (0.5, 0.5, 0), which leaves z without any shake.
    return DOShakePosition(transform, duration, Vector3{strength, strength, 0.0f}, vibrato,
                           randomness, snapping, fadeOut, mode);
}

Tween DOShakePosition(Transform& transform, float duration, Vector3 strength, int vibrato,
                      float randomness, bool snapping, bool fadeOut, ShakeRandomnessMode mode) {
    ShakeSettings settings;
    settings.strength = strength;
    settings.vibrato = vibrato;
    settings.randomness = randomness;
    settings.snapping = snapping;
    settings.fadeOut = fadeOut;
    settings.mode = mode;
    return Tweens().Shake(transform.Owner(), LocalPositionOf, SetLocalPositionOf, duration,
                          settings);
}

// The punch is an offset on top of the scale read at the start, not a scale to reach.
Tween DOPunchScale(Transform& transform, Vector3 punch, float duration, int vibrato,
                   float elasticity) {
    return Tweens().Punch(transform.Owner(), LocalScaleOf, SetLocalScaleOf, punch, duration,
                          vibrato, elasticity);
}

}  // namespace engine
