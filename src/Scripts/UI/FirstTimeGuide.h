#pragma once

#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Sprite.h"
#include "engine/ui/RectTransform.h"

namespace engine {
class PointerEvent;
}

/// The first-run overlay: a hand swings left and right to show the player to drag, and one
/// tap on the overlay dismisses it, as does a key a player reaches for first (Return, Space,
/// an arrow, W/A/S/D; not Escape, which pauses). While shown it holds the keys, and it reads
/// them before the game does, so the key that dismisses it does nothing else. Inactive in
/// the scene; the game manager activates it on the first run of an installation.
class FirstTimeGuide final : public engine::Component {
public:
    /// The hand that moves; it carries an Image.
    engine::Ref<engine::RectTransform> guideHand;
    /// The picture the hand shows while it moves.
    std::shared_ptr<const engine::Sprite> clickedSprite;

    /// The hand's swing, one way, in seconds, and its reach either side, in canvas units.
    static constexpr float kSwingSeconds = 1.0f;
    static constexpr float kSwingReach = 100.0f;
    static constexpr int kSwings = 100;

protected:
    int ExecutionOrder() const override;
    void OnEnable() override;
    void OnDisable() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnPointerClick(const engine::PointerEvent& event) override;

private:
    void MoveGuideHand();

    bool holdingKeys_ = false;
    /// The hand's swing has begun (once, at the first enable or start).
    bool handMoving_ = false;
};
