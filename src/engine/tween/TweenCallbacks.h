#pragma once

#include "engine/core/Object.h"
#include "engine/tween/InlineFunction.h"
#include "engine/tween/TweenValue.h"

namespace engine {

/// The callables a tween keeps, each inline in a fixed buffer (see InlineFunction).
///
/// Lifetime of a completion: it goes with its owner. OnComplete(callable) is owned by the
/// tween's target (a destroyed target ends the tween silently, completion and all);
/// OnComplete(owner, callable) names another engine object, whose destruction removes the
/// completion at once (the tween plays on without it). A sequence callback or the completion
/// of a sequence without a target has no owner unless one is named: capture only Refs and
/// values there, never a raw pointer to a scene thing.
using TweenCallback = InlineFunction<void(), 48>;
using TweenGetter = InlineFunction<TweenValue(Object&), 48>;
using TweenSetter = InlineFunction<void(Object&, const TweenValue&), 48>;

}  // namespace engine
