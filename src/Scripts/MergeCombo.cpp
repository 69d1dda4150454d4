/*
 * Turns merges into a counted run with a deadline. SetCombo raises the count, replaces the timer
 * task and, from the second merge of a run on, updates the label, its tweens, the sound and the
 * score. The timer task ends the run, waits, then starts the fade. Tweens belong to the tween
 * manager rather than to the task, so stopping the tasks is not enough: a running fade or punch is
 * killed by its target.
 */
#include "Scripts/MergeCombo.h"

#include <algorithm>
#include <cstdio>

#include "Scripts/GameManager.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WaitForSeconds.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Manager/VSoundManager.h"

namespace {

constexpr float kPunch = 0.3f;
constexpr float kPunchSeconds = 0.3f;
constexpr int kPunchVibrato = 10;
constexpr float kPunchElasticity = 1.0f;
constexpr float kFadeSeconds = 0.5f;
constexpr int kBonusPerCombo = 10;

float AlphaOf(engine::CanvasGroup& group) {
    return group.alpha;
}
void SetAlphaOf(engine::CanvasGroup& group, float alpha) {
    group.alpha = alpha;
}

}  // namespace

void MergeCombo::OnCreate() {
    if (engine::Text* label = txtCombo.Get()) {
        engine::SceneObject& object = label->GetSceneObject();
        comboTxtRect = object.GetComponent<engine::RectTransform>();
        comboCanvasGroup = object.GetComponent<engine::CanvasGroup>();
    }
    // Counted once here, so this is also the number of colours that GetLimitedCombo can choose
    // from later.
    _maxComboColor = static_cast<int>(comboColors.size());
}

void MergeCombo::Reset() {
    StopAllTasks();
    currentCombo = -1;
    // A fade left running would hide a label shown by the next game's first combo.
    if (engine::CanvasGroup* group = comboCanvasGroup.Get())
        engine::Engine::Current().Tweens().KillTarget(*group);
    if (engine::Text* label = txtCombo.Get()) label->GetSceneObject().SetActive(false);
}

void MergeCombo::SetCombo() {
    // From -1 the first merge gives 0 and no reward; the second gives 1 and 10 points, the third 2
    // and 20 points.
    currentCombo += 1;
    // The old timer has to go before the new one starts, or its expiry would end the run while
    // merges still follow in time.
    StopAllTasks();
    StartTask(ComboTimerCoroutine());
    if (currentCombo < 1) return;

    if (engine::Text* label = txtCombo.Get()) {
        // Written in place: the label's string keeps its capacity from one combo to the next.
        char line[48];
        std::snprintf(line, sizeof line, "combo\n<size=40>x%d</size>", currentCombo);
        label->text.assign(line);
        // No colours authored: the label keeps the colour it has.
        if (_maxComboColor > 0)
            label->color = comboColors[static_cast<std::size_t>(GetLimitedCombo(currentCombo) - 1)];
        engine::SceneObject& object = label->GetSceneObject();
        if (!object.ActiveSelf()) object.SetActive(true);
    }
    engine::TweenManager& tweens = engine::Engine::Current().Tweens();
    if (engine::CanvasGroup* group = comboCanvasGroup.Get()) {
        // The fade of an earlier run would otherwise carry on and hide this new label.
        tweens.KillTarget(*group);
        // A fade cut short leaves the alpha somewhere between 1 and 0.
        group->alpha = 1.0f;
    }
    if (engine::RectTransform* rect = comboTxtRect.Get()) {
        engine::Transform& transform = rect->GetTransform();
        tweens.KillTarget(transform);
        // A punch killed midway leaves the scale off, and the next punch would build on that.
        transform.SetLocalScale(engine::Vector3::One());
        engine::DOPunchScale(transform, {kPunch, kPunch, kPunch}, kPunchSeconds, kPunchVibrato,
                             kPunchElasticity);
    }

    VT::MANAGER::VSoundManager& sounds = VT::MANAGER::VSoundManager::Instance();
    if (currentCombo == 1)
        sounds.PlaySfxOnDict("combo1");
    else if (currentCombo == 2)
        sounds.PlaySfxOnDict("combo2");
    else
        sounds.PlaySfxOnDict("combo3");
    GameManager::Instance().AddScore(currentCombo * kBonusPerCombo);
}

// With 5 colours, combo 7 gives 5 and so index 4. The caller makes sure there is at least one
// colour, since a result of 0 would give index -1.
int MergeCombo::GetLimitedCombo(int combo) const {
    return std::min(combo, _maxComboColor);
}

engine::Task MergeCombo::ComboTimerCoroutine() {
    co_await engine::WaitForSeconds(comboTime);
    // The run ends here though the label stays up. A merge during the second wait counts as 0 and
    // replaces this task, so the old label stays for a full new 0.8 s plus 1 s.
    currentCombo = -1;
    co_await engine::WaitForSeconds(showTextTime);
    engine::Text* label = txtCombo.Get();
    engine::CanvasGroup* group = comboCanvasGroup.Get();
    // After a run of a single merge the label is usually still inactive, and there is nothing to
    // fade.
    if (label == nullptr || group == nullptr || !label->GetSceneObject().ActiveSelf()) co_return;
    engine::SceneObject& object = label->GetSceneObject();
    engine::Engine::Current()
        .Tweens()
        .To(*group, AlphaOf, SetAlphaOf, 0.0f, kFadeSeconds)
        .OnComplete(object, [hide = &object] { hide->SetActive(false); });
}
