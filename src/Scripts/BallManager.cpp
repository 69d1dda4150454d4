#include "Scripts/BallManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/MergeCombo.h"
#include "engine/core/Log.h"
#include "engine/core/NextFrame.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/WaitForSeconds.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "framework/Manager/VSoundManager.h"
#include "framework/Object/VObjectPooler.h"
#include "framework/UI/VScreenTouchPad.h"

namespace {

constexpr float kGuideLineWidthPerScale = 2.5f;
constexpr float kPreviewFrameAlpha = 0.6f;
constexpr int kTopLevelBonus = 1000;
// The camera sits at z = +10 looking down -z: a screen point at this depth lands on z = 0.
constexpr float kCameraDepth = 10.0f;
// Largest sideways nudge a release gives the ball, in metres: a tenth of a pixel of the view.
constexpr float kReleaseNudge = 1.0f / 600.0f;

// x kept in the aiming range, where the ball stays clear of both walls: ±(DragLimitPos - radius).
float ClampToAimRange(const BallPrefab& ball, float x) {
    const float radius = ball.GetTransform().LocalScale().x * ball.Radios();
    const float low = radius - GameConfig::DragLimitPos;
    const float high = GameConfig::DragLimitPos - radius;
    if (x < low) return low;
    if (x > high) return high;
    return x;
}

}  // namespace

void BallManager::OnCreate() {
    instance_ = this;
    // The pad and the balls outlive a destroyed manager: their callbacks hold it weakly.
    if (VScreenTouchPad* pad = touchPad.Get()) {
        const engine::Ref<BallManager> self = this;
        pad->onPointerDown = [self] {
            if (BallManager* manager = self.Get()) manager->OnBeginDrag();
        };
        pad->onDrag = [self] {
            if (BallManager* manager = self.Get()) manager->OnDrag();
        };
        pad->onPointerUp = [self] {
            if (BallManager* manager = self.Get()) manager->OnEndDrag();
        };
        // A pinch or a second finger calls the aim off: the ball stays up, undropped.
        pad->onCancel = [self] {
            if (BallManager* manager = self.Get()) manager->SetGuideLineActive(false);
        };
    }
    SetGuideLineActive(false);
}

void BallManager::OnStart() {
    GameManager& game = GameManager::Instance();
    game.onGameStart.Subscribe(this, &BallManager::OnGameStart);
    gameManager_ = &game;
}

void BallManager::OnDestroy() {
    if (GameManager* game = gameManager_.Get())
        game->onGameStart.Unsubscribe(this, &BallManager::OnGameStart);
}

void BallManager::OnGameStart() {
    Reset();
    StartTask(SpawnRandomBallCoroutine(GameConfig::GameStartDelay));
}

void BallManager::Reset() {
    currnentBall.Reset();
    if (const BallEntry* entry = GetBallEntry(-1)) SetNextBall(*entry);
    if (VScreenTouchPad* pad = touchPad.Get()) pad->enable = false;
    SetGuideLineActive(false);
    if (VT::LIBRARY::VObjectPooler* pool = ballPooler.Get()) pool->Clear();
    if (MergeCombo* counter = combo.Get()) counter->Reset();
    StopAllTasks();
}

void BallManager::SetNextBall(const BallEntry& ballEntry) {
    nextBall = &ballEntry;
    if (engine::Image* ball = imgNextBall.Get()) ball->color = ballEntry.color;
    if (engine::Image* frame = imgNextBallFrame.Get()) {
        engine::Color color = ballEntry.color;
        color.a = kPreviewFrameAlpha;
        frame->color = color;
    }
    // Costs are one or two digits: the string stays in its inline buffer.
    if (engine::Text* text = txtNextBallCost.Get()) text->text = std::to_string(ballEntry.cost);
}

void BallManager::SpawnRandomBall(float spawnDelay) {
    StartTask(SpawnRandomBallCoroutine(spawnDelay));
}

const BallEntry* BallManager::GetBallEntry(int cost) {
    if (cost == -1) cost = engine::Random::Range(0, GameConfig::MaxSpawnLevel);
    const int count = ballSO ? static_cast<int>(ballSO->BallEntries.size()) : 0;
    if (cost < 0 || cost >= count) {
        engine::Log::Error("Ball catalogue has no entry at position " + std::to_string(cost) +
                           " (it holds " + std::to_string(count) + ")");
        return nullptr;
    }
    return &ballSO->BallEntries[static_cast<std::size_t>(cost)];
}

engine::Task BallManager::SpawnRandomBallCoroutine(float spawnDelay) {
    co_await engine::WaitForSeconds(spawnDelay);
    if (nextBall == nullptr) co_return;
    engine::SceneObject* spawn = ballSpawnPos.Get();
    const engine::Vector3 at = spawn ? spawn->GetTransform().Position() : engine::Vector3{};
    BallPrefab* ball = GetBall(nextBall->cost - 1, at, false);
    if (ball == nullptr) co_return;
    currnentBall = ball;
    if (const BallEntry* entry = GetBallEntry(-1)) SetNextBall(*entry);
    if (VScreenTouchPad* pad = touchPad.Get()) pad->enable = true;
}

BallPrefab* BallManager::GetBall(int cost, engine::Vector3 pos, bool simulation) {
    // The entry first: a failed lookup must not leave a ball taken from the pool half made.
    const BallEntry* entry = GetBallEntry(cost);
    VT::LIBRARY::VObjectPooler* pool = ballPooler.Get();
    if (entry == nullptr || pool == nullptr) return nullptr;
    BallPrefab* ball = pool->Get<BallPrefab>();
    if (ball == nullptr) return nullptr;
    engine::Transform& transform = ball->GetTransform();
    transform.SetPosition(pos);
    transform.SetRotation(engine::Quaternion::Identity());
    // A pooled ball would otherwise carry the motion of its last life into this one.
    if (engine::Rigidbody* rigid = ball->GetSceneObject().GetComponent<engine::Rigidbody>()) {
        rigid->SetLinearVelocity({});
        rigid->SetAngularVelocity(0.0f);
    }
    ball->SetActiveSimultion(simulation);
    ball->SetBall(*entry, [self = engine::Ref<BallManager>(this)](const BallPair& pair) {
        if (BallManager* manager = self.Get()) manager->Merge(pair);
    });
    return ball;
}

BallPrefab* BallManager::SpawnMergedBall(int level, engine::Vector3 pos) {
    return GetBall(level, pos, true);
}

void BallManager::OnBeginDrag() {
    BallPrefab* ball = currnentBall.Get();
    if (ball == nullptr) return;
    SetGuideLineActive(true);
    if (engine::SceneObject* line = guideLine.Get()) {
        engine::Transform& transform = line->GetTransform();
        engine::Vector3 scale = transform.LocalScale();
        scale.x = ball->GetTransform().LocalScale().x * kGuideLineWidthPerScale;
        transform.SetLocalScale(scale);
    }
}

void BallManager::OnDrag() {
    BallPrefab* ball = currnentBall.Get();
    engine::Camera* camera = engine::Camera::Main();
    if (ball == nullptr || camera == nullptr) return;
    engine::Transform& transform = ball->GetTransform();
    engine::Vector3 position = transform.Position();
    const VScreenTouchPad* pad = touchPad.Get();
    float target = 0.0f;
    float t = 1.0f;
    if (pad != nullptr && pad->PressedByKeys()) {
        // Keys steer at a steady speed rather than toward a point: the target is this frame's
        // step, reached at once.
        const float speed = pad->KeyFast() ? keyAimFastSpeed : keyAimSpeed;
        target = position.x +
                 static_cast<float>(pad->KeyDirection()) * speed * engine::Time::DeltaTime();
    } else {
        const engine::Vector2 pointer = engine::Input::MousePosition();
        target = camera->ScreenToWorldPoint({pointer.x, pointer.y, kCameraDepth}).x;
        t = std::clamp(engine::Time::DeltaTime() * dragLerpSpeed, 0.0f, 1.0f);
    }
    target = ClampToAimRange(*ball, target);

    position.x += (target - position.x) * t;
    transform.SetPosition(position);
    if (engine::SceneObject* line = guideLine.Get()) {
        engine::Vector3 linePosition = line->GetTransform().Position();
        linePosition.x = position.x;
        line->GetTransform().SetPosition(linePosition);
    }
}

void BallManager::OnEndDrag() {
    SetGuideLineActive(false);
    if (BallPrefab* ball = currnentBall.Get()) {
        // Balls dropped at one x would land dead centre on one another and balance there in a
        // column, as real balls never do. A nudge too small to see breaks the tie: never under
        // half its size, kept in the aiming range so it cannot press a ball into a wall, and
        // drawn from the seeded random so replays repeat.
        const float draw = engine::Random::Value() * 2.0f - 1.0f;
        const float nudge = kReleaseNudge * (draw + (draw < 0.0f ? -1.0f : 1.0f)) / 2.0f;
        engine::Transform& transform = ball->GetTransform();
        engine::Vector3 position = transform.Position();
        position.x = ClampToAimRange(*ball, position.x + nudge);
        transform.SetPosition(position);
        ball->SetActiveSimultion(true);
        ++dropCount_;
    }
    currnentBall.Reset();
    if (VScreenTouchPad* pad = touchPad.Get()) pad->enable = false;
    StartTask(SpawnRandomBallCoroutine(GameConfig::BallSpawnDelay));
}

void BallManager::StopSpawn() {
    currnentBall.Reset();
    if (VScreenTouchPad* pad = touchPad.Get()) pad->enable = false;
    SetGuideLineActive(false);
    StopAllTasks();
    // Play is over: a combo label frozen with the game would hide the ball that ended it.
    if (MergeCombo* counter = combo.Get()) counter->Reset();
}

void BallManager::ReturnBall(BallPrefab& ball) {
    if (VT::LIBRARY::VObjectPooler* pool = ballPooler.Get()) pool->Return(ball.GetSceneObject());
}

void BallManager::SetGuideLineActive(bool active) {
    if (engine::SceneObject* line = guideLine.Get()) line->SetActive(active);
}

void BallManager::Merge(const BallPair& ball) {
    BallPrefab* a = ball.first.Get();
    BallPrefab* b = ball.second.Get();
    if (a == nullptr || b == nullptr || a == b) return;
    if (a->IsMerging() || b->IsMerging()) return;
    a->SetIsMerging(true);
    b->SetIsMerging(true);

    const engine::Vector3 pa = a->GetTransform().Position();
    const engine::Vector3 pb = b->GetTransform().Position();
    bool aMoves;
    if (pa.y > pb.y)
        aMoves = true;
    else if (pa.y < pb.y)
        aMoves = false;
    else
        aMoves = pa.x > 0.0f;
    if (aMoves)
        StartTask(MergeCoroutine(a, b));
    else
        StartTask(MergeCoroutine(b, a));
}

engine::Task BallManager::MergeCoroutine(engine::Ref<BallPrefab> moving,
                                         engine::Ref<BallPrefab> staying) {
    moving->DoFlashColor();
    staying->DoFlashColor();
    moving->SetActiveSimultion(false);

    float remaining = mergeDelay;
    while (remaining > 0.0f) {
        BallPrefab* mover = moving.Get();
        BallPrefab* stayer = staying.Get();
        if (mover == nullptr || stayer == nullptr) co_return;
        const float dt = engine::Time::DeltaTime();
        engine::Transform& transform = mover->GetTransform();
        const engine::Vector3 from = transform.Position();
        const engine::Vector3 to = stayer->GetTransform().Position();
        const engine::Vector3 gap{to.x - from.x, to.y - from.y, to.z - from.z};
        const float distance = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
        const float step = mergeSpeed * dt;
        if (distance <= step) {
            transform.SetPosition(to);
        } else {
            const float k = step / distance;
            transform.SetPosition({from.x + gap.x * k, from.y + gap.y * k, from.z + gap.z * k});
        }
        remaining -= dt;
        co_await engine::NextFrame();
    }

    BallPrefab* mover = moving.Get();
    BallPrefab* stayer = staying.Get();
    VT::LIBRARY::VObjectPooler* pool = ballPooler.Get();
    if (mover == nullptr || stayer == nullptr || pool == nullptr) co_return;
    // Read before the balls go back: the pool may hand one of them out as the new ball.
    const int cost = mover->Cost();
    const engine::Vector3 at = mover->GetTransform().Position();
    pool->Return(mover->GetSceneObject());
    pool->Return(stayer->GetSceneObject());

    BallPrefab* merged = SpawnMergedBall(cost, at);
    if (merged == nullptr) co_return;
    merged->DoMergeAnimation();
    ++mergeCount_;
    const bool topLevel = merged->Cost() >= GameConfig::MaxBallLevel;
    GameManager::Instance().AddScore(cost * cost + (topLevel ? kTopLevelBonus : 0));
    VT::MANAGER::VSoundManager::Instance().PlaySfxOnDict(topLevel ? "maxMerge" : "merge");
    if (MergeCombo* counter = combo.Get()) counter->SetCombo();
}
