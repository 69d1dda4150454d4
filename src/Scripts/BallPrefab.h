#pragma once

#include <functional>
#include <utility>

#include "Scripts/BallEntry.h"
#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Task.h"

namespace engine {
class CircleCollider;
class Collider;
class Rigidbody;
class SpriteRenderer;
}  // namespace engine

class BallPrefab;

/// Two balls that touched: `first` is the one whose contact raised the merge.
using BallPair = std::pair<engine::Ref<BallPrefab>, engine::Ref<BallPrefab>>;
/// What a ball calls when it touches a ball of its own cost. A lambda capturing one Ref
/// fits std::function's inline storage, so setting one up allocates nothing.
using MergeCallback = std::function<void(const BallPair&)>;

/// The component of one pooled ball: takes its number, size and colour from its catalogue
/// entry, turns its physics on and off, notices landing, asks for merges, and plays the flash,
/// ring and warning effects. A top-level ball hides at once and goes back to the pool 3 s later.
///
/// The template sets the scene-authored fields. The number is a sprite (NumberSprites) on a
/// child object, since the UI's text draws only on a canvas.
class BallPrefab final : public engine::Component {
public:
    /// Shows the ball's cost, on a child object. Scene-authored.
    engine::Ref<engine::SpriteRenderer> txtCost;
    /// Flash overlay shown when the ball starts to merge, on a child object. Scene-authored.
    engine::Ref<engine::SpriteRenderer> imgFlash;
    /// Seconds of the flash fade-in. Scene-authored.
    float colorChangeDuration = 0.0f;
    /// Ring that bursts outward, on a child object. Scene-authored.
    engine::Ref<engine::SpriteRenderer> mergeAnimationRing;
    /// Body colour of the ball that ends the game. Scene-authored.
    engine::Color warningColor;

    /// The catalogue entry the ball plays, shared with the catalogue; null until SetBall.
    const BallEntry* Entry = nullptr;

    /// The circle collider's radius in the ball's own units, before scaling.
    float Radios() const;
    /// The entry's cost (0 before SetBall).
    int Cost() const;

    /// The ball has landed (touched the floor or a ball of another cost) and can end the game.
    bool IsCanDead() const { return isCanDead_; }
    void SetIsCanDead(bool value) { isCanDead_ = value; }
    /// The ball is taking part in a merge; it then ignores every contact.
    bool IsMerging() const { return isMerging_; }
    void SetIsMerging(bool value) { isMerging_ = value; }

    /// Prepares the ball for a new life with `entry` (kept by reference: it must outlive the
    /// ball's use of it) and the merge callback.
    void SetBall(const BallEntry& entry, MergeCallback onMerge);
    /// Turns the ball's physics (rigid body and collider) on or off.
    void SetActiveSimultion(bool active);
    /// The flash at the start of a merge: hides the number and fades the flash in.
    void DoFlashColor();
    /// The ring burst, in real time so it plays on while the game is frozen.
    void DoMergeAnimation();
    /// The body turns to the warning colour and the ring bursts in it.
    void SetWarningColor();
    /// Puts the entry's colour back on the body.
    void SetDefaultColor();

    /// The landing knock: its sound key, the impact speed (m/s) that plays it at full volume,
    /// the quietest share of that it ever plays at, and how many may sound at once.
    static constexpr const char* kLandSfxKey = "land";
    static constexpr float kLoudLandingSpeed = 30.0f;
    static constexpr float kSoftestLanding = 0.15f;
    static constexpr int kMaxLandingSounds = 3;

protected:
    void OnCreate() override;
    void OnUpdate() override;
    void OnContactBegin(engine::Collider& other) override;

private:
    engine::Task DestroyAfterCountdown(float countdown);

    engine::Ref<engine::Rigidbody> _rigid;
    engine::Ref<engine::CircleCollider> _collider;
    engine::Ref<engine::SpriteRenderer> _sprite;
    MergeCallback onMerge;
    engine::Color _defaultColor = engine::Color::White();
    bool isCanDead_ = false;
    bool isMerging_ = false;
    // Dropped by the player and not landed yet: its first landing knocks. A ball made by a
    // merge is set up with its physics already on and stays quiet: the merge has its sound.
    bool awaitingLanding_ = false;
    // Its speed after the last frame's physics, m/s: the speed it hits with, since by the time
    // the contact is reported the step has already stopped it.
    float fallSpeed_ = 0.0f;
};
