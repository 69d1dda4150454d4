#include "app/RunStats.h"

#include <algorithm>
#include <cstdio>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Time.h"
#include "framework/Object/VObjectPooler.h"

namespace app {

void RunStats::OnStart() {
    GameManager& game = GameManager::Instance();
    game.onGameStart.Subscribe(this, &RunStats::CountGame);
    game.onGameOver.Subscribe(this, &RunStats::CountGameOver);
    game_ = &game;
}

void RunStats::OnDestroy() {
    GameManager* game = game_.Get();
    if (game == nullptr) return;
    game->onGameStart.Unsubscribe(this, &RunStats::CountGame);
    game->onGameOver.Unsubscribe(this, &RunStats::CountGameOver);
}

void RunStats::OnLateUpdate() {
    frames = engine::Time::FrameCount();
    score = GameManager::Instance().CurrnetScore();
    best = UserPrefs::BestScore();
    BallManager* manager = BallManager::Instance();
    if (manager == nullptr) return;
    merges = manager->MergeCount();
    balls = manager->DropCount();
    if (VT::LIBRARY::VObjectPooler* pool = manager->ballPooler.Get()) {
        for (engine::SceneObject* child : pool->GetSceneObject().Children()) {
            if (!child->ActiveInHierarchy()) continue;
            if (const BallPrefab* ball = child->GetComponent<BallPrefab>())
                maxCost = std::max(maxCost, ball->Cost());
        }
    }
}

std::string RunStats::ToJson() const {
    char line[320];
    std::snprintf(line, sizeof line,
                  "{\"frames\": %llu, \"games\": %d, \"game_overs\": %d, \"score\": %d, "
                  "\"best\": %d, \"merges\": %d, \"max_cost\": %d, \"balls\": %d}",
                  static_cast<unsigned long long>(frames), games, gameOvers, score, best, merges,
                  maxCost, balls);
    return line;
}

}  // namespace app
