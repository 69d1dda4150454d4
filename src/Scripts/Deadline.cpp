#include "Scripts/Deadline.h"

#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"

void Deadline::OnZoneStay(engine::Collider& other) {
    // GameOver marks the game as over first, so later balls of the same step stop here and
    // exactly one ball shows the warning colour.
    if (GameManager::Instance().IsGameOver()) return;
    engine::SceneObject& object = other.GetSceneObject();
    if (!object.CompareTag(ballTag())) return;
    BallPrefab* ball = object.GetComponent<BallPrefab>();
    if (ball == nullptr || ball->IsMerging() || !ball->IsCanDead()) return;
    ball->SetWarningColor();
    GameManager::Instance().GameOver();
}

const std::string& Deadline::ballTag() {
    if (_ballTag.empty()) _ballTag = GameConfig::BallTag;
    return _ballTag;
}

float Deadline::gameOverTime() {
    if (_gameOverTime == 0.0f) _gameOverTime = GameConfig::GameOverTimer;
    return _gameOverTime;
}
