#include "Scripts/UI/GameoverMenu.h"

#include <string>

#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Engine.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"

namespace {
constexpr float kPulseScale = 1.2f;
constexpr float kPulseSeconds = 0.5f;
}  // namespace

void GameoverMenu::OnCreate() {
    VPopupBase::OnCreate();
    if (VT::BUTTON::VButton* button = btnRestart.Get()) {
        button->onClick.AddListener(&OnClickRestart);
        firstFocus = &button->GetSceneObject();
    }
}

void GameoverMenu::OnClickRestart() {
    GameManager::Instance().Restart();
}

void GameoverMenu::OnShow() {
    const int score = GameManager::Instance().CurrnetScore();
    const int best = UserPrefs::BestScore();
    if (engine::Text* text = txtCurrnetScore.Get()) text->SetText(std::to_string(score));
    if (engine::Text* text = txtBestScore.Get()) text->SetText(std::to_string(best));

    engine::SceneObject* marker = newScore.Get();
    if (marker == nullptr) return;
    if (score != best) {
        marker->SetActive(false);
        return;
    }
    marker->SetActive(true);
    // The game stays frozen while this popup is open, so the pulse runs in real time to be
    // seen at all. The last game's pulse is ended first: two would fight over the scale.
    engine::Transform& transform = marker->GetTransform();
    engine::Engine::Current().Tweens().KillTarget(transform);
    transform.SetLocalScale(engine::Vector3::One());
    engine::DOScale(transform, kPulseScale, kPulseSeconds)
        .SetEase(engine::Ease::InOutQuad)
        .SetLoops(-1, engine::LoopType::Yoyo)
        .SetUpdate(true);
}
