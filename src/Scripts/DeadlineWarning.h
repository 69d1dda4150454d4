#pragma once

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Vector3.h"

namespace engine {
class SpriteRenderer;
}  // namespace engine
namespace VT::LIBRARY {
class VObjectPooler;
}

/// Watches the strip just below the deadline: while a landed ball rests there, the deadline
/// line brightens and pulses, a warning that the next drop may end the game, and it calms
/// again once none does. Warns only; the game-over rule stays with Deadline.
///
/// It looks at the pool's balls each frame instead of holding a trigger zone: one more fixture
/// in the world would reorder Box2D's contacts and change how every recorded game plays out.
class DeadlineWarning final : public engine::Component {
public:
    /// The line drawn at the deadline; its authored colour and thickness are the calm look,
    /// its position the deadline's height.
    engine::Ref<engine::SpriteRenderer> line;
    /// The pool whose children are all the balls.
    engine::Ref<VT::LIBRARY::VObjectPooler> ballPool;
    /// How far below the line (world units) a ball's top raises the warning: one small ball.
    float depth = 1.0f;

    /// Below this speed (m/s) a landed ball counts as resting; a ball tumbling past does not
    /// raise the warning.
    static constexpr float kRestingSpeed = 1.5f;

    /// A landed ball that is not merging rests with its top within `depth` of the line.
    bool IsWarning() const { return warning_; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    bool AnyBallNearLine(float lineY) const;
    void Show(float dtSeconds);

    engine::Color calmColor_;
    engine::Vector3 calmScale_;
    bool warning_ = false;
    // 0 calm .. 1 warning, eased so the line does not snap; the pulse's phase in seconds.
    float level_ = 0.0f;
    float pulseSeconds_ = 0.0f;
};
