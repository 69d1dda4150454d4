#pragma once

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/UI/VPopupBase.h"

/// The game-over popup: the score of the game just ended, the stored best, a marker when the
/// two are equal (a new best), and a restart button.
class GameoverMenu final : public VT::UI::VPopupBase {
public:
    engine::Ref<engine::Text> txtCurrnetScore;
    engine::Ref<engine::Text> txtBestScore;
    engine::Ref<VT::BUTTON::VButton> btnRestart;
    /// The new-best marker, a child of the panel.
    engine::Ref<engine::SceneObject> newScore;

    /// Writes both scores and shows the pulsing marker when the stored best equals the score.
    void OnShow() override;
    void OnHide() override {}

protected:
    void OnCreate() override;

private:
    static void OnClickRestart();
};
