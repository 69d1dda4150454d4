#include "Scripts/UI/PauseMenu.h"

#include "Scripts/GameManager.h"

void PauseMenu::OnCreate() {
    VPopupBase::OnCreate();
    if (VT::BUTTON::VButton* button = btnBack.Get()) {
        button->onClick.AddListener(&OnClickBack);
        // A player who paused most likely comes back to the game.
        firstFocus = &button->GetSceneObject();
    }
    if (VT::BUTTON::VButton* button = btnRestart.Get())
        button->onClick.AddListener(&OnClickRestart);
    if (VT::BUTTON::VButton* button = btnQuit.Get()) button->onClick.AddListener(&OnClickQuit);
}

void PauseMenu::OnClickBack() {
    GameManager::Instance().ResumeGame();
}

void PauseMenu::OnClickRestart() {
    GameManager& game = GameManager::Instance();
    // A restart already on its way through the interstitial is the one this press asks for.
    if (game.IsRestartPending()) return;
    if (game.CurrnetScore() <= kRestartAdScore) {
        game.Restart();
        return;
    }
    // The popup stays open and the game frozen until the sequence calls back.
    game.RestartAfterFrontAd();
}

void PauseMenu::OnClickQuit() {
    GameManager::Instance().QuitGame();
}
