#include "Scripts/NextBallTrigger.h"

#include "engine/core/Engine.h"
#include "engine/tween/TweenManager.h"

void NextBallTrigger::OnZoneEnter(engine::Collider& /*other*/) {
    FadeTo(fadeValue);
}

void NextBallTrigger::OnZoneExit(engine::Collider& /*other*/) {
    FadeTo(1.0f);
}

void NextBallTrigger::Reset() {
    fade_.Kill();
    if (engine::CanvasGroup* group = canvasGroup.Get()) group->SetAlpha(1.0f);
}

void NextBallTrigger::FadeTo(float alpha) {
    engine::CanvasGroup* group = canvasGroup.Get();
    if (group == nullptr) return;
    // The newest fade wins; ending the one before keeps two fades from writing the same alpha.
    fade_.Kill();
    fade_ = engine::Engine::Current().Tweens().To(
        *group, [](engine::CanvasGroup& target) { return target.alpha; },
        [](engine::CanvasGroup& target, float value) { target.SetAlpha(value); }, alpha, duration);
}
