#pragma once

#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Task.h"

namespace engine {
class CanvasGroup;
class RectTransform;
class Text;
}  // namespace engine

/// Rewards merges that follow one another within `comboTime`: from the second merge of a run
/// on it shows "combo xN" coloured by N, punches it, plays "combo1".."combo3" and adds N x 10
/// points. The label lingers `showTextTime` after the run ends, then fades out over 0.5 s.
class MergeCombo final : public engine::Component {
public:
    /// The label; its object also carries a RectTransform and a CanvasGroup. Scene-authored.
    engine::Ref<engine::Text> txtCombo;
    /// Seconds within which a merge continues the run.
    float comboTime = 0.8f;
    /// Seconds the label stays after the run has ended, before it fades.
    float showTextTime = 1.0f;
    /// Label colour of combo 1, 2, 3, ...; the last serves every higher combo. Scene-authored.
    std::vector<engine::Color> comboColors;

    /// -1 no run, 0 after the first merge of a run, N after the (N + 1)-th (shown as xN).
    int CurrentCombo() const { return currentCombo; }

    /// Ends any run and hides the label at once.
    void Reset();
    /// Counts one merge.
    void SetCombo();

protected:
    void OnCreate() override;

private:
    int GetLimitedCombo(int combo) const;
    engine::Task ComboTimerCoroutine();

    int _maxComboColor = 0;
    int currentCombo = -1;
    engine::Ref<engine::RectTransform> comboTxtRect;
    engine::Ref<engine::CanvasGroup> comboCanvasGroup;
};
