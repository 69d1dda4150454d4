/*
 * Carries one pooled ball from set-up through drop, landing and merge to its return. SetBall wipes
 * the state of the previous life, SetActiveSimultion starts the physics and arms the landing
 * knock, and OnUpdate samples the falling speed until OnContactBegin either hands an equal pair to
 * the merge callback or records a landing. The flash and ring are tweens on child sprites, ended
 * before they are restarted. Component references are fetched once in OnCreate and tested for null
 * wherever they are used.
 */
#include "Scripts/BallPrefab.h"

#include <algorithm>
#include <cmath>

#include "Scripts/BallManager.h"
#include "Scripts/GameConfig.h"
#include "Scripts/NumberSprites.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WaitForSeconds.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "framework/Manager/VSoundManager.h"

namespace {

// FadeTo takes this reader and the writer below as function pointers, so the flash and the ring
// share one pair.
engine::Color ColorOf(engine::SpriteRenderer& renderer) {
    return renderer.color;
}
void SetColorOf(engine::SpriteRenderer& renderer, engine::Color color) {
    renderer.color = color;
}

void SetObjectActive(const engine::Ref<engine::SpriteRenderer>& renderer, bool active) {
    if (engine::SpriteRenderer* found = renderer.Get()) found->GetSceneObject().SetActive(active);
}

// Ends every tween on an effect sprite and its transform, without completing them.
void KillEffect(engine::SpriteRenderer& renderer) {
    engine::TweenManager& tweens = engine::Engine::Current().Tweens();
    tweens.KillTarget(renderer);
    tweens.KillTarget(renderer.GetTransform());
}

}  // namespace

// Gives 0 when there is no collider. DeadlineWarning multiplies the result by the transform's
// world scale to find the top of a ball.
float BallPrefab::Radios() const {
    engine::CircleCollider* collider = _collider.Get();
    return collider != nullptr ? collider->radius : 0.0f;
}

int BallPrefab::Cost() const {
    return Entry != nullptr ? Entry->cost : 0;
}

void BallPrefab::OnCreate() {
    engine::SceneObject& self = GetSceneObject();
    _rigid = self.GetComponent<engine::Rigidbody>();
    _collider = self.GetComponent<engine::CircleCollider>();
    _sprite = self.GetComponent<engine::SpriteRenderer>();
}

void BallPrefab::SetBall(const BallEntry& entry, MergeCallback merge) {
    // A new life carries nothing over: no countdown, no fade of an earlier merge (a flash
    // frozen by a game over would otherwise resume and fight the next flash).
    StopAllTasks();
    if (engine::SpriteRenderer* flash = imgFlash.Get()) KillEffect(*flash);
    if (engine::SpriteRenderer* ring = mergeAnimationRing.Get()) KillEffect(*ring);

    Entry = &entry;
    onMerge = std::move(merge);
    // Undoes the hiding below, in case this pooled ball was top level in its last life.
    if (engine::SpriteRenderer* body = _sprite.Get()) body->SetEnabled(true);
    isCanDead_ = false;
    isMerging_ = false;
    // Only a SetActiveSimultion(true) that comes after this call arms the knock; physics switched
    // on earlier leaves the ball quiet.
    awaitingLanding_ = false;
    fallSpeed_ = 0.0f;
    SetObjectActive(txtCost, true);
    SetObjectActive(imgFlash, false);
    SetObjectActive(mergeAnimationRing, false);
    if (engine::SpriteRenderer* number = txtCost.Get())
        number->sprite = NumberSprites::Get(entry.cost);
    GetTransform().SetLocalScale({entry.scale, entry.scale, entry.scale});
    if (engine::SpriteRenderer* body = _sprite.Get()) body->color = entry.color;
    // Kept so that SetDefaultColor can undo SetWarningColor.
    _defaultColor = entry.color;

    // Cost 11 takes this branch, cost 10 does not. Only the body and number are hidden, not the
    // ball's own object, so the ring child can still play its 1 s burst within the 3 s countdown.
    if (entry.cost >= GameConfig::MaxBallLevel) {
        SetActiveSimultion(false);
        if (engine::SpriteRenderer* body = _sprite.Get()) body->SetEnabled(false);
        SetObjectActive(txtCost, false);
        StartTask(DestroyAfterCountdown(3.0f));
    }
}

void BallPrefab::SetActiveSimultion(bool active) {
    if (engine::Rigidbody* rigid = _rigid.Get()) rigid->SetSimulated(active);
    if (engine::CircleCollider* collider = _collider.Get()) collider->SetEnabled(active);
    // Set up and then let go: the player's drop.
    if (active && Entry != nullptr && !isCanDead_ && !isMerging_) {
        // A ball that has already landed or is merging is not armed again, so switching its
        // physics off and on gives no second knock.
        awaitingLanding_ = true;
        fallSpeed_ = 0.0f;
    }
}

void BallPrefab::OnUpdate() {
    if (!awaitingLanding_) return;
    if (engine::Rigidbody* rigid = _rigid.Get()) {
        const engine::Vector2 velocity = rigid->LinearVelocity();
        // Length of the velocity: (3, -4) gives 5. The value stays frozen once the ball has
        // landed, because of the early return.
        fallSpeed_ = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    }
}

// Equal cost is tested before landing, so touching a twin leaves the landing state alone and a
// later contact can still count as the landing. Contacts with objects tagged neither as ball nor
// as floor change nothing.
void BallPrefab::OnContactBegin(engine::Collider& other) {
    if (isMerging_) return;
    engine::SceneObject& object = other.GetSceneObject();
    if (object.CompareTag(GameConfig::BallTag)) {
        BallPrefab* ball = object.GetComponent<BallPrefab>();
        if (ball == nullptr) return;
        if (ball->Cost() == Cost()) {
            if (onMerge) onMerge(BallPair(this, ball));
            return;
        }
    } else if (!object.CompareTag("Floor")) {
        return;
    }
    isCanDead_ = true;
    if (awaitingLanding_) {
        awaitingLanding_ = false;
        // 15 m/s gives 0.5; 3 m/s gives 0.1, raised to 0.15; 45 m/s gives 1.5, cut to 1.
        const float gain = std::clamp(fallSpeed_ / kLoudLandingSpeed, kSoftestLanding, 1.0f);
        VT::MANAGER::VSoundManager::Instance().PlaySfxOnDict(kLandSfxKey, gain, kMaxLandingSounds);
    }
}

void BallPrefab::DoFlashColor() {
    SetObjectActive(txtCost, false);
    engine::SpriteRenderer* flash = imgFlash.Get();
    if (flash == nullptr) return;
    flash->GetSceneObject().SetActive(true);
    // A fade still running would overwrite the alpha set next, so it has to end first. The new
    // fade stops at half opacity.
    KillEffect(*flash);
    flash->color.a = 0.0f;
    engine::Engine::Current().Tweens().FadeTo(*flash, &ColorOf, &SetColorOf, 0.5f,
                                              colorChangeDuration);
}

void BallPrefab::DoMergeAnimation() {
    engine::SpriteRenderer* ring = mergeAnimationRing.Get();
    if (ring == nullptr) return;
    // The scale tween goes too, so an earlier burst cannot fight this one.
    KillEffect(*ring);
    engine::SceneObject& ringObject = ring->GetSceneObject();
    ringObject.SetActive(true);
    const bool topLevel = Cost() >= GameConfig::MaxBallLevel;
    // Scales are local to the ball, so the ring grows in proportion to the ball's size.
    const float finalScale = topLevel ? 3.0f : 2.0f;
    const float duration = topLevel ? 1.0f : 0.5f;
    // Copies the body's colour as it is now, alpha included, which is why the alpha is set back to
    // 1 further down, before the fade.
    if (engine::SpriteRenderer* body = _sprite.Get()) ring->color = body->color;

    ringObject.GetTransform().SetLocalScale({1.1f, 1.1f, 1.1f});
    engine::DOScale(ringObject.GetTransform(), finalScale, duration).SetUpdate(true);
    ring->color.a = 1.0f;
    // The ring hides itself when the fade completes. KillEffect does not complete tweens, so a
    // burst that was cut short cannot hide the one replacing it.
    engine::Engine::Current()
        .Tweens()
        .FadeTo(*ring, &ColorOf, &SetColorOf, 0.0f, duration)
        .SetUpdate(true)
        .OnComplete(ringObject, [hide = &ringObject] { hide->SetActive(false); });
}

void BallPrefab::SetWarningColor() {
    // The body must change first, because DoMergeAnimation takes the ring's colour from it.
    if (engine::SpriteRenderer* body = _sprite.Get()) body->color = warningColor;
    DoMergeAnimation();
}

void BallPrefab::SetDefaultColor() {
    if (engine::SpriteRenderer* body = _sprite.Get()) body->color = _defaultColor;
}

// WaitForSeconds runs on scaled time, so a pause or game over holds the countdown. The manager is
// looked up after the wait, as it may be gone by then.
engine::Task BallPrefab::DestroyAfterCountdown(float countdown) {
    co_await engine::WaitForSeconds(countdown);
    if (BallManager* manager = BallManager::Instance()) manager->ReturnBall(*this);
}
