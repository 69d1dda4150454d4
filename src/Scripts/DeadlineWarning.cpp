#include "Scripts/DeadlineWarning.h"

#include <algorithm>
#include <cmath>

#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/SpriteRenderer.h"
#include "framework/Object/VObjectPooler.h"

namespace {
// The warning look at the top of the pulse: full, hot red, and the line three times as thick.
const engine::Color kHot{1.0f, 0.16f, 0.10f, 1.0f};
constexpr float kHotThickness = 3.0f;
// Two pulses a second; the pulse swings between 55 % and 100 % of the warning look.
constexpr float kPulsesPerSecond = 2.0f;
constexpr float kPulseLow = 0.55f;
// Seconds to ease fully into or out of the warning.
constexpr float kEaseSeconds = 0.25f;
constexpr float kTwoPi = 6.2831853f;
}  // namespace

void DeadlineWarning::OnStart() {
    if (engine::SpriteRenderer* drawn = line.Get()) {
        calmColor_ = drawn->color;
        calmScale_ = drawn->GetTransform().LocalScale();
    }
}

void DeadlineWarning::OnUpdate() {
    engine::SpriteRenderer* drawn = line.Get();
    if (drawn == nullptr) return;
    warning_ = AnyBallNearLine(drawn->GetTransform().Position().y);
    // Real time: the pulse goes on under the pause and game-over popups.
    Show(engine::Time::UnscaledDeltaTime());
}

bool DeadlineWarning::AnyBallNearLine(float lineY) const {
    const VT::LIBRARY::VObjectPooler* pool = ballPool.Get();
    if (pool == nullptr) return false;
    for (const engine::SceneObject* object : pool->GetSceneObject().Children()) {
        if (!object->ActiveInHierarchy() || !object->CompareTag(GameConfig::BallTag)) continue;
        const BallPrefab* ball = object->GetComponent<BallPrefab>();
        // The same "landed" as the game-over rule: a ball still falling or merging is no threat.
        if (ball == nullptr || ball->IsMerging() || !ball->IsCanDead()) continue;
        const engine::Transform& transform = object->GetTransform();
        const float top = transform.Position().y + ball->Radios() * transform.LossyScale().y;
        if (top < lineY - depth) continue;
        if (const engine::Rigidbody* rigid = object->GetComponent<engine::Rigidbody>()) {
            const engine::Vector2 v = rigid->LinearVelocity();
            if (v.x * v.x + v.y * v.y > kRestingSpeed * kRestingSpeed) continue;
        }
        return true;
    }
    return false;
}

void DeadlineWarning::Show(float dtSeconds) {
    const float target = warning_ ? 1.0f : 0.0f;
    const float before = level_;
    const float stepBy = dtSeconds / kEaseSeconds;
    level_ =
        level_ < target ? std::min(target, level_ + stepBy) : std::max(target, level_ - stepBy);
    if (level_ == 0.0f && before == 0.0f) {
        pulseSeconds_ = 0.0f;
        return;  // calm and left as authored
    }
    pulseSeconds_ = std::fmod(pulseSeconds_ + dtSeconds, 1.0f / kPulsesPerSecond);
    engine::SpriteRenderer* drawn = line.Get();
    if (drawn == nullptr) return;
    const float wave = 0.5f - 0.5f * std::cos(kTwoPi * kPulsesPerSecond * pulseSeconds_);
    const float amount = level_ * (kPulseLow + (1.0f - kPulseLow) * wave);
    drawn->color = engine::Color::Lerp(calmColor_, kHot, amount);
    engine::Vector3 scale = calmScale_;
    scale.y *= 1.0f + (kHotThickness - 1.0f) * amount;
    drawn->GetTransform().SetLocalScale(scale);
}
