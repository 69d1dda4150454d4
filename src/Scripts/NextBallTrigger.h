#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/tween/Tween.h"
#include "engine/ui/CanvasGroup.h"

namespace engine {
class Collider;
}

/// The zone under the next-ball preview: anything entering fades the preview down, anything
/// leaving fades it back to full. It does not count what is inside: each enter and each exit
/// starts its own fade, the latest one winning.
class NextBallTrigger : public engine::Component {
public:
    /// The next-ball preview's group, whose alpha is faded.
    engine::Ref<engine::CanvasGroup> canvasGroup;
    /// Seconds of scaled time per fade.
    float duration = 0.2f;
    /// Alpha of the preview while something enters.
    float fadeValue = 0.3f;

    /// Puts the preview back to full opacity at once.
    void Reset();

protected:
    void OnZoneEnter(engine::Collider& other) override;
    void OnZoneExit(engine::Collider& other) override;

private:
    void FadeTo(float alpha);

    engine::Tween fade_;
};
