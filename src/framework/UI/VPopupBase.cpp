#include "framework/UI/VPopupBase.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenManager.h"
#include "framework/Utils/VRectUtils.h"

namespace VT::UI {

namespace {
// Real time, from whatever alpha the backdrop has now: a show that interrupts a hide picks up
// where the hide left it instead of flashing. A fade still running ends first, its completion
// with it, so an earlier hide never switches off the backdrop of a later show.
engine::Tween FadeBackground(engine::CanvasGroup& group, float alpha) {
    engine::TweenManager& tweens = engine::Engine::Current().Tweens();
    tweens.KillTarget(group);
    return tweens
        .FadeTo(
            group, [](engine::CanvasGroup& g) { return g.alpha; },
            [](engine::CanvasGroup& g, float value) { g.SetAlpha(value); }, alpha,
            VPopupBase::ANIM_DURATION)
        .SetUpdate(true);
}
}  // namespace

void VPopupBase::OnCreate() {
    canvasGroup();
}

engine::CanvasGroup& VPopupBase::canvasGroup() {
    if (engine::CanvasGroup* found = _canvasGroup.Get()) return *found;
    engine::SceneObject& object = GetSceneObject();
    engine::CanvasGroup* group = object.GetComponent<engine::CanvasGroup>();
    if (group == nullptr) group = &object.AddComponent<engine::CanvasGroup>();
    _canvasGroup = group;
    return *group;
}

void VPopupBase::Show() {
    if (engine::RectTransform* panel = rectPopup.Get())
        UTILS::VRectUtils::ShowWithAnim(*panel, ANIM_DURATION, true, engine::Ease::OutBack);
    if (engine::CanvasGroup* backdrop = background.Get()) {
        backdrop->GetSceneObject().SetActive(true);
        FadeBackground(*backdrop, 1.0f);
    }
    canvasGroup().blocksRaycasts = true;
    OnShow();
}

void VPopupBase::Hide() {
    if (engine::RectTransform* panel = rectPopup.Get())
        UTILS::VRectUtils::HideWithAnim(*panel, ANIM_DURATION, true, engine::Ease::InBack);
    if (engine::CanvasGroup* backdrop = background.Get()) {
        engine::SceneObject& object = backdrop->GetSceneObject();
        FadeBackground(*backdrop, 0.0f).OnComplete(object, [hidden = &object] {
            hidden->SetActive(false);
        });
    }
    canvasGroup().blocksRaycasts = false;
    OnHide();
}

void VPopupBase::Reset() {
    // Nothing of an earlier show or hide plays on behind the closed popup.
    if (engine::RectTransform* panel = rectPopup.Get()) {
        UTILS::VRectUtils::StopAnim(*panel);
        panel->GetSceneObject().SetActive(false);
    }
    if (engine::CanvasGroup* backdrop = background.Get()) {
        engine::Engine::Current().Tweens().KillTarget(*backdrop);
        backdrop->GetSceneObject().SetActive(false);
    }
}

}  // namespace VT::UI
