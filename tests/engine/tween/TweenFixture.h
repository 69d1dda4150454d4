#pragma once

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/tween/TweenManager.h"
#include "support/EngineFixture.h"

namespace tween_testing {

/// A target with plain values, for the generic tween calls.
class Probe : public engine::Component {
public:
    float value = 0.0f;
    engine::Color color = engine::Color::White();
    int completions = 0;
    void Complete() { ++completions; }
};

/// A scene with two objects to animate; the first carries a Probe. No frame has run yet, so
/// after RunFrames(n) exactly n/60 s have passed.
class TweenFixture : public testing_support::EngineFixture {
protected:
    TweenFixture() {
        GetEngine().LoadScene([this](engine::Scene& scene) {
            object = &scene.CreateObject("target");
            probe = &object->AddComponent<Probe>();
            other = &scene.CreateObject("other");
        });
    }

    engine::TweenManager& Tweens() { return GetEngine().Tweens(); }
    engine::Transform& Target() { return object->GetTransform(); }
    float X() const { return object->GetTransform().LocalPosition().x; }
    /// Tweens the probe's value, through the form of getter and setter that takes the target.
    engine::Tween ProbeTo(float end, float duration) {
        return Tweens().To(
            *probe, [](Probe& p) { return p.value; }, [](Probe& p, float v) { p.value = v; }, end,
            duration);
    }

    engine::SceneObject* object = nullptr;
    Probe* probe = nullptr;
    engine::SceneObject* other = nullptr;
};

}  // namespace tween_testing
