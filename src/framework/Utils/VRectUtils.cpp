#include "framework/Utils/VRectUtils.h"

#include <array>

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/CanvasGroup.h"

namespace VT::UTILS {

namespace {
using engine::Vector2;
using ENUM::AnchoreType;

struct Preset {
    Vector2 min;
    Vector2 max;
};

// Indexed by AnchoreType, TopLeft (1) to ExpendRight (14).
constexpr std::array<Preset, 15> kPresets{{
    {},
    {{0.0f, 1.0f}, {0.0f, 1.0f}},
    {{0.5f, 1.0f}, {0.5f, 1.0f}},
    {{1.0f, 1.0f}, {1.0f, 1.0f}},
    {{0.0f, 0.5f}, {0.0f, 0.5f}},
    {{0.5f, 0.5f}, {0.5f, 0.5f}},
    {{1.0f, 0.5f}, {1.0f, 0.5f}},
    {{0.0f, 0.0f}, {0.0f, 0.0f}},
    {{0.5f, 0.0f}, {0.5f, 0.0f}},
    {{1.0f, 0.0f}, {1.0f, 0.0f}},
    {{0.0f, 0.0f}, {1.0f, 1.0f}},
    {{0.0f, 0.5f}, {1.0f, 1.0f}},
    {{0.0f, 0.0f}, {1.0f, 0.5f}},
    {{0.0f, 0.0f}, {0.5f, 1.0f}},
    {{0.5f, 0.0f}, {1.0f, 1.0f}},
}};

bool SamePoint(Vector2 a, Vector2 b) {
    Vector2 d = a - b;
    return d.x * d.x + d.y * d.y < 9.9999994e-11f;
}

// Sets the group's alpha now and moves it to `to` in real time, with the default ease.
void FadeGroup(engine::SceneObject& object, float from, float to, float duration) {
    engine::CanvasGroup* group = object.GetComponent<engine::CanvasGroup>();
    if (group == nullptr) return;
    group->SetAlpha(from);
    engine::Engine::Current()
        .Tweens()
        .To(
            *group, [](engine::CanvasGroup& g) { return g.alpha; },
            [](engine::CanvasGroup& g, float alpha) { g.SetAlpha(alpha); }, to, duration)
        .SetUpdate(true);
}
}  // namespace

void VRectUtils::SetAnchore(engine::RectTransform& rect, AnchoreType anchore) {
    auto index = static_cast<int>(anchore);
    if (index < 1 || index > 14) return;
    rect.SetAnchorMin(kPresets[static_cast<std::size_t>(index)].min);
    rect.SetAnchorMax(kPresets[static_cast<std::size_t>(index)].max);
}

AnchoreType VRectUtils::GetAnchoreType(const engine::RectTransform& rect) {
    for (std::size_t i = 1; i < kPresets.size(); ++i) {
        if (SamePoint(rect.anchorMin, kPresets[i].min) &&
            SamePoint(rect.anchorMax, kPresets[i].max))
            return static_cast<AnchoreType>(i);
    }
    return AnchoreType::None;
}

void VRectUtils::ShowWithAnim(engine::RectTransform& rect, float duration, bool fade,
                              engine::Ease ease) {
    engine::SceneObject& object = rect.GetSceneObject();
    object.SetActive(true);
    engine::Transform& transform = rect.GetTransform();
    transform.SetLocalScale(engine::Vector3::Zero());
    engine::DOScale(transform, engine::Vector3::One(), duration).SetEase(ease).SetUpdate(true);
    if (fade) FadeGroup(object, 0.0f, 1.0f, duration);
}

void VRectUtils::HideWithAnim(engine::RectTransform& rect, float duration, bool fade,
                              engine::Ease ease) {
    engine::SceneObject& object = rect.GetSceneObject();
    engine::Transform& transform = rect.GetTransform();
    transform.SetLocalScale(engine::Vector3::One());
    engine::DOScale(transform, engine::Vector3::Zero(), duration)
        .SetEase(ease)
        .SetUpdate(true)
        .OnComplete([hidden = engine::Ref<engine::SceneObject>(&object)] {
            if (engine::SceneObject* target = hidden.Get()) target->SetActive(false);
        });
    if (fade) FadeGroup(object, 1.0f, 0.0f, duration);
}

void VRectUtils::ResetAll(engine::RectTransform& rect) {
    ResetPosition(rect);
    ResetRotation(rect);
    ResetScale(rect);
}

void VRectUtils::ResetPosition(engine::RectTransform& rect) {
    rect.GetTransform().SetLocalPosition(engine::Vector3::Zero());
}

void VRectUtils::ResetRotation(engine::RectTransform& rect) {
    rect.GetTransform().SetLocalRotation(engine::Quaternion::Identity());
}

void VRectUtils::ResetScale(engine::RectTransform& rect) {
    rect.GetTransform().SetLocalScale(engine::Vector3::One());
}

}  // namespace VT::UTILS
