#include "framework/UI/VPopupBase.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenManager.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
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
// Whatever the panel holds that a tap works, in hierarchy order (reading order as built).
void CollectPressable(engine::SceneObject& object,
                      std::vector<engine::Ref<engine::SceneObject>>& into) {
    if (!object.ActiveInHierarchy()) return;
    if (object.GetComponent<BUTTON::VButton>() != nullptr ||
        object.GetComponent<VToggle>() != nullptr)
        into.emplace_back(&object);
    for (engine::SceneObject* child : object.Children())
        CollectPressable(*child, into);
}
}  // namespace

void VPopupBase::OnCreate() {
    canvasGroup();
    if (_focus) return;
    auto& focus = GetSceneObject().AddComponent<engine::KeyFocus>();
    focus.SetEnabled(false);
    _focus = &focus;
}

void VPopupBase::StartFocus() {
    engine::KeyFocus* focus = _focus.Get();
    engine::RectTransform* panel = rectPopup.Get();
    if (focus == nullptr || panel == nullptr) return;
    // Gathered afresh at each show, so buttons added to the panel since are worked too.
    focus->targets.clear();
    CollectPressable(panel->GetSceneObject(), focus->targets);
    focus->first = firstFocus;
    // Enabled again even when already on: the focus starts over where a show puts it.
    focus->SetEnabled(false);
    focus->SetEnabled(true);
}

void VPopupBase::StopFocus() {
    if (engine::KeyFocus* focus = _focus.Get()) focus->SetEnabled(false);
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
    StartFocus();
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
    StopFocus();
    OnHide();
}

void VPopupBase::Reset() {
    StopFocus();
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
