#pragma once

#include <array>
#include <type_traits>

#include "engine/core/Color.h"
#include "engine/core/Vector2.h"
#include "engine/core/Vector3.h"

namespace engine {

/// Any animatable value (float, Vector2, Vector3, Color) as up to four floats, so one
/// interpolation serves them all.
struct TweenValue {
    std::array<float, 4> v = {0.0f, 0.0f, 0.0f, 0.0f};

    /// True for the types a tween can animate.
    template <class V>
    static constexpr bool kSupported = std::is_same_v<V, float> || std::is_same_v<V, Vector2> ||
                                       std::is_same_v<V, Vector3> || std::is_same_v<V, Color>;

    static TweenValue Of(float x) { return {{x, 0.0f, 0.0f, 0.0f}}; }
    static TweenValue Of(Vector2 x) { return {{x.x, x.y, 0.0f, 0.0f}}; }
    static TweenValue Of(Vector3 x) { return {{x.x, x.y, x.z, 0.0f}}; }
    static TweenValue Of(Color x) { return {{x.r, x.g, x.b, x.a}}; }

    template <class V>
    V As() const {
        if constexpr (std::is_same_v<V, float>) return v[0];
        if constexpr (std::is_same_v<V, Vector2>) return {v[0], v[1]};
        if constexpr (std::is_same_v<V, Vector3>) return {v[0], v[1], v[2]};
        if constexpr (std::is_same_v<V, Color>) return {v[0], v[1], v[2], v[3]};
    }

    /// a at t = 0 and b at t = 1, both exactly (the form a + (b - a) t is not exact at 1).
    static TweenValue Lerp(const TweenValue& a, const TweenValue& b, float t) {
        TweenValue out;
        for (int i = 0; i < 4; ++i)
            out.v[i] = a.v[i] * (1.0f - t) + b.v[i] * t;
        return out;
    }
    TweenValue operator+(const TweenValue& o) const {
        return {{v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3]}};
    }
    TweenValue operator-(const TweenValue& o) const {
        return {{v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2], v[3] - o.v[3]}};
    }
    TweenValue operator*(float s) const { return {{v[0] * s, v[1] * s, v[2] * s, v[3] * s}}; }
};

}  // namespace engine
