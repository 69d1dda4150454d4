#include "Scripts/UI/PauseMenu.h"

#include "Backend/VAdmobManager.h"
#include "Scripts/GameManager.h"

void PauseMenu::OnCreate() {
    VPopupBase::OnCreate();
    if (VT::BUTTON::VButton* button = btnBack.Get()) button->onClick.AddListener(&OnClickBack);
    if (VT::BUTTON::VButton* button = btnRestart.Get())
        button->onClick.AddListener(&OnClickRestart);
    if (VT::BUTTON::VButton* button = btnQuit.Get()) button->onClick.AddListener(&OnClickQuit);
}

void PauseMenu::OnClickBack() {
    GameManager::Instance().ResumeGame();
}

void PauseMenu::OnClickRestart() {
    if (GameManager::Instance().CurrnetScore() <= kRestartAdScore) {
        GameManager::Instance().Restart();
        return;
    }
    // The popup stays open and the game frozen until the sequence calls back.
    VT::MANAGER::VAdmobManager::Instance().ShowFrontAd(0.0f,
                                                       [] { GameManager::Instance().Restart(); });
}

void PauseMenu::OnClickQuit() {
    GameManager::Instance().QuitGame();
}
