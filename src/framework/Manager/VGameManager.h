#pragma once

#include "engine/core/Event.h"
#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {

/// A template game-state hub: four events, and the opening screen at start, after which the
/// game starts. It leaves the time scale alone.
class VGameManager : public VMonoSingleton<VGameManager> {
public:
    engine::Event onGameStart;
    engine::Event onGamePause;
    engine::Event onGameResume;
    engine::Event onGameEnd;

    void StartGame() { onGameStart.Raise(); }
    void PauseGame() { onGamePause.Raise(); }
    void ResumeGame() { onGameResume.Raise(); }
    void EndGame() { onGameEnd.Raise(); }

protected:
    void OnStart() override;
};

}  // namespace VT::MANAGER
