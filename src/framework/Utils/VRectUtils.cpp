/*
 * Anchors, shows, hides and resets UI rectangles. The anchor presets sit in one table, which
 * SetAnchore reads by index and GetAnchoreType searches. Showing and hiding both begin with
 * StopAnim, then start a scale tween bound to the rect and, on request, an alpha tween bound to
 * its canvas group. StopAnim ends the tweens by those same two targets, so a new tween must use
 * one of them to be stopped too.
 */
#include "framework/Utils/VRectUtils.h"

#include <array>

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/CanvasGroup.h"

namespace VT::UTILS {

namespace {
using engine::Vector2;
using ENUM::AnchoreType;

// Anchors are fractions of the parent. Equal `min` and `max` pin the rectangle to a point;
// different ones stretch it with the parent along that axis.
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

// Compares the squared distance, which saves a square root: points 0.00002 apart give 4e-10, over
// the limit of about 1e-10, and count as different.
bool SamePoint(Vector2 a, Vector2 b) {
    Vector2 d = a - b;
    return d.x * d.x + d.y * d.y < 9.9999994e-11f;
}

// The show and hide tweens are bound to the rect component and to the group, not to the
// scene object, so ending them (StopAnim) leaves other tweens of the object running.
engine::Vector3 ScaleOf(engine::RectTransform& rect) {
    return rect.GetTransform().LocalScale();
}
void SetScaleOf(engine::RectTransform& rect, engine::Vector3 scale) {
    rect.GetTransform().SetLocalScale(scale);
}

engine::Tween ScaleRect(engine::RectTransform& rect, engine::Vector3 from, engine::Vector3 to,
                        float duration, engine::Ease ease) {
    // The tween is given only its end value and reads the current one through ScaleOf, so `from`
    // has to be in place before it is created.
    rect.GetTransform().SetLocalScale(from);
    return engine::Engine::Current()
        .Tweens()
        .To(rect, ScaleOf, SetScaleOf, to, duration)
        .SetEase(ease)
        .SetUpdate(true);
}

// Sets the group's alpha now and moves it to `to` in real time, with the default ease.
void FadeGroup(engine::SceneObject& object, float from, float to, float duration) {
    engine::CanvasGroup* group = object.GetComponent<engine::CanvasGroup>();
    // The fade is optional: without a canvas group on the object only the scale animates.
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
    // Keeps the lookup inside the table and away from its filler entry 0.
    if (index < 1 || index > 14) return;
    rect.SetAnchorMin(kPresets[static_cast<std::size_t>(index)].min);
    rect.SetAnchorMax(kPresets[static_cast<std::size_t>(index)].max);
}

AnchoreType VRectUtils::GetAnchoreType(const engine::RectTransform& rect) {
    // Starts at 1 because entry 0 only keeps the table index equal to the enum value.
    for (std::size_t i = 1; i < kPresets.size(); ++i) {
        if (SamePoint(rect.anchorMin, kPresets[i].min) &&
            SamePoint(rect.anchorMax, kPresets[i].max))
            return static_cast<AnchoreType>(i);
    }
    return AnchoreType::None;
}

void VRectUtils::ShowWithAnim(engine::RectTransform& rect, float duration, bool fade,
                              engine::Ease ease) {
    // A hide still running would otherwise switch the element off after this show.
    StopAnim(rect);
    engine::SceneObject& object = rect.GetSceneObject();
    // Activation and the starting scale and alpha are set within this one call, so no frame shows
    // the element at full size before it grows.
    object.SetActive(true);
    ScaleRect(rect, engine::Vector3::Zero(), engine::Vector3::One(), duration, ease);
    if (fade) FadeGroup(object, 0.0f, 1.0f, duration);
}

void VRectUtils::HideWithAnim(engine::RectTransform& rect, float duration, bool fade,
                              engine::Ease ease) {
    StopAnim(rect);
    engine::SceneObject& object = rect.GetSceneObject();
    // Deactivation waits for the scale tween; the fade runs for the same duration. The shrink
    // starts from full size, whatever scale a stopped show had reached.
    ScaleRect(rect, engine::Vector3::One(), engine::Vector3::Zero(), duration, ease)
        .OnComplete(object, [hidden = &object] { hidden->SetActive(false); });
    if (fade) FadeGroup(object, 1.0f, 0.0f, duration);
}

void VRectUtils::StopAnim(engine::RectTransform& rect) {
    engine::TweenManager& tweens = engine::Engine::Current().Tweens();
    // Ending the scale tween this way also drops its completion step, so a stopped hide does not
    // deactivate the element.
    tweens.KillTarget(rect);
    if (engine::CanvasGroup* group = rect.GetSceneObject().GetComponent<engine::CanvasGroup>())
        tweens.KillTarget(*group);
}

// Writes only the local position, rotation and scale; anchors, pivot and size are not set here.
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
