#pragma once

#include "engine/core/Object.h"
#include "engine/tween/InlineFunction.h"
#include "engine/tween/TweenValue.h"

namespace engine {

/// The callables a tween keeps, each inline in a fixed buffer (see InlineFunction).
using TweenCallback = InlineFunction<void(), 48>;
using TweenGetter = InlineFunction<TweenValue(Object&), 48>;
using TweenSetter = InlineFunction<void(Object&, const TweenValue&), 48>;

}  // namespace engine
