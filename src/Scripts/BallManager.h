#pragma once

#include <memory>

#include "Scripts/BallEntry.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/BallSO.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Task.h"
#include "engine/core/Vector3.h"

namespace engine {
class Image;
class Text;
}  // namespace engine
namespace VT::LIBRARY {
class VObjectPooler;
}
class GameManager;
class MergeCombo;
class VScreenTouchPad;

/// The player's side of play and the merges: keeps the next-ball preview, makes the held ball
/// at the spawn point, aims it with the touch pad while the guide line follows, drops it,
/// and resolves merges of equal balls. Clears the board at every game start; stops at game over.
class BallManager final : public engine::Component {
public:
    /// The scene's ball manager, or null when there is none (it reads as empty once destroyed).
    static BallManager* Instance() { return instance_.Get(); }

    /// The pad over the play area. Scene-authored.
    engine::Ref<VScreenTouchPad> touchPad;
    /// The ball pool; every ball is a child of it. Scene-authored.
    engine::Ref<VT::LIBRARY::VObjectPooler> ballPooler;
    /// Its world position is where each held ball is made. Scene-authored.
    engine::Ref<engine::SceneObject> ballSpawnPos;
    /// The aiming guide line (a world sprite), shown while the player presses. Scene-authored.
    engine::Ref<engine::SceneObject> guideLine;
    /// The ball catalogue. Scene-authored.
    std::shared_ptr<const BallSO> ballSO;
    /// Glide speed of a merge, world units per second.
    float mergeSpeed = 0.0f;
    /// Glide time of a merge, seconds.
    float mergeDelay = 0.0f;
    /// How fast the held ball closes in on the pointer, per second.
    float dragLerpSpeed = 0.0f;
    /// How fast the arrow keys (or a controller) move the held ball, world units per scaled
    /// second, and with Shift held.
    float keyAimSpeed = 6.0f;
    float keyAimFastSpeed = 15.0f;
    /// The combo counter. Scene-authored.
    engine::Ref<MergeCombo> combo;
    /// The preview's ball, frame and number. Scene-authored.
    engine::Ref<engine::Image> imgNextBall;
    engine::Ref<engine::Image> imgNextBallFrame;
    engine::Ref<engine::Text> txtNextBallCost;

    /// The held ball, from the moment it is made until it is dropped.
    engine::Ref<BallPrefab> currnentBall;
    /// The entry the preview shows (an entry of ballSO); null before the first draw.
    const BallEntry* nextBall = nullptr;

    /// Clears the board and prepares a new game: new preview, pad off, guide hidden, pool
    /// cleared, combo reset, pending spawn and merges stopped.
    void Reset();
    /// Starts the spawn task: the previewed ball appears after `spawnDelay` scaled seconds.
    void SpawnRandomBall(float spawnDelay);
    /// The catalogue entry at position `cost` (a random one of 0..MaxSpawnLevel-1 for -1).
    /// Logs an error and gives null for a position outside the catalogue.
    const BallEntry* GetBallEntry(int cost = -1);
    /// A ball from the pool at `pos`, unrotated, physics `simulation`, set up with the entry
    /// at position `cost`. Null (and no ball taken) when there is no such entry.
    BallPrefab* GetBall(int cost, engine::Vector3 pos, bool simulation);
    /// GetBall(level, pos, true): the ball a merge makes.
    BallPrefab* SpawnMergedBall(int level, engine::Vector3 pos);
    /// Game over: no held ball, pad off, guide hidden, pending spawn and merges stopped.
    void StopSpawn();
    /// Puts the ball back in the pool.
    void ReturnBall(BallPrefab& ball);

    /// Balls dropped and merges completed since the manager was made (for run figures).
    int DropCount() const { return dropCount_; }
    int MergeCount() const { return mergeCount_; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    void SetNextBall(const BallEntry& ballEntry);
    void OnBeginDrag();
    void OnDrag();
    void OnEndDrag();
    engine::Task SpawnRandomBallCoroutine(float spawnDelay);
    void OnGameStart();
    void SetGuideLineActive(bool active);

    void Merge(const BallPair& ball);
    engine::Task MergeCoroutine(engine::Ref<BallPrefab> moving, engine::Ref<BallPrefab> staying);

    static inline engine::Ref<BallManager> instance_;
    int dropCount_ = 0;
    int mergeCount_ = 0;
    /// The game manager whose onGameStart this one subscribed to, to unsubscribe from it
    /// without making a new one during teardown.
    engine::Ref<GameManager> gameManager_;
};
