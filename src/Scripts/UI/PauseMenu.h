#pragma once

#include "engine/core/Ref.h"
#include "framework/Button/VButton.h"
#include "framework/UI/VPopupBase.h"

/// The pause popup: back resumes the game, restart starts a new one (through an interstitial
/// when the score is above 2000), quit closes the application.
class PauseMenu final : public VT::UI::VPopupBase {
public:
    engine::Ref<VT::BUTTON::VButton> btnBack;
    engine::Ref<VT::BUTTON::VButton> btnRestart;
    engine::Ref<VT::BUTTON::VButton> btnQuit;

    /// Scores above this restart through the ads manager's interstitial sequence.
    static constexpr int kRestartAdScore = 2000;

    void OnShow() override {}
    void OnHide() override {}

protected:
    void OnCreate() override;

private:
    // Shared by every pause popup: they find the managers when they run.
    static void OnClickBack();
    static void OnClickRestart();
    static void OnClickQuit();
};
