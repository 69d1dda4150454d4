#include "app/RunStats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Time.h"
#include "framework/Object/VObjectPooler.h"

namespace app {

namespace {
// Restarts this process's VmHWM at its current resident size; false when the kernel refuses.
bool RestartPeakCount() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) return false;
    const bool written = std::fputs("5", clear) != EOF;
    return std::fclose(clear) == 0 && written;
}
}  // namespace

RunStats::Carried RunStats::Carry() const {
    return {frames,
            games,
            gameOvers,
            score,
            best,
            merges,
            maxCost,
            balls,
            peakKbFirstMinute,
            peakKbFirstMinuteRead_,
            loadingPeakKb_,
            playPeakOnly_};
}

void RunStats::ContinueFrom(const Carried& earlier) {
    frames = earlier.frames;
    games = earlier.games;
    gameOvers = earlier.gameOvers;
    score = earlier.score;
    best = earlier.best;
    merges = mergesBefore_ = earlier.merges;
    maxCost = earlier.maxCost;
    balls = ballsBefore_ = earlier.balls;
    peakKbFirstMinute = earlier.peakKbFirstMinute;
    peakKbFirstMinuteRead_ = earlier.peakKbFirstMinuteRead;
    loadingPeakKb_ = earlier.loadingPeakKb;
    playPeakOnly_ = earlier.playPeakOnly;
    continued_ = true;
}

void RunStats::OnCreate() {
    // What the store holds, for a run that ends before its first frame (--frames 0).
    best = UserPrefs::BestScore();
}

void RunStats::OnStart() {
    // Loading peaks about 2 MB above what play needs, enough to hide a slow leak under it: the
    // play figures start the high-water mark again here, once the loading peak is kept. A
    // scene loaded again is part of play: its peak counts.
    if (!continued_) {
        loadingPeakKb_ = PeakResidentKb();
        playPeakOnly_ = RestartPeakCount();
    }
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
    // By then the scene, its pools, caches and fonts are all up: later growth is a leak.
    if (frames >= kFirstMinuteFrames && !peakKbFirstMinuteRead_) {
        peakKbFirstMinuteRead_ = true;
        if (playPeakOnly_) peakKbFirstMinute = PeakResidentKb();
    }
    GameManager& game = GameManager::Instance();
    score = game.CurrnetScore();
    // A game under way with its time stopped: the pause popup (a game over stops it too).
    paused = games > 0 && !game.IsGameOver() && engine::Time::TimeScale() == 0.0f;
    best = UserPrefs::BestScore();
    BallManager* manager = BallManager::Instance();
    if (manager == nullptr) return;
    merges = mergesBefore_ + manager->MergeCount();
    balls = ballsBefore_ + manager->DropCount();
    if (VT::LIBRARY::VObjectPooler* pool = manager->ballPooler.Get()) {
        for (engine::SceneObject* child : pool->GetSceneObject().Children()) {
            if (!child->ActiveInHierarchy()) continue;
            if (const BallPrefab* ball = child->GetComponent<BallPrefab>())
                maxCost = std::max(maxCost, ball->Cost());
        }
    }
}

void RunStats::SampleEndPeak() {
    const std::optional<long> now = PeakResidentKb();
    if (playPeakOnly_) peakKbEnd = now;
    if (!now) return;
    // Unrestarted (or before play began), VmHWM is the whole process's peak already.
    if (!playPeakOnly_)
        peakKbProcess = now;
    else if (loadingPeakKb_)
        peakKbProcess = std::max(*loadingPeakKb_, *now);
}

std::optional<long> RunStats::PeakResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return std::nullopt;
    std::optional<long> kb;
    char text[256];
    while (std::fgets(text, sizeof text, status) != nullptr) {
        long value = 0;
        if (std::strncmp(text, "VmHWM:", 6) == 0 && std::sscanf(text + 6, "%ld", &value) == 1) {
            kb = value;
            break;
        }
    }
    std::fclose(status);
    return kb;
}

std::string RunStats::ToJson() const {
    auto kb = [](const std::optional<long>& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    char line[460];
    std::snprintf(line, sizeof line,
                  "{\"frames\": %llu, \"games\": %d, \"game_overs\": %d, \"score\": %d, "
                  "\"best\": %d, \"merges\": %d, \"max_cost\": %d, \"balls\": %d, "
                  "\"paused\": %s, \"peak_kb_first_minute\": %s, \"peak_kb_end\": %s, "
                  "\"peak_kb_process\": %s}",
                  static_cast<unsigned long long>(frames), games, gameOvers, score, best, merges,
                  maxCost, balls, paused ? "true" : "false", kb(peakKbFirstMinute).c_str(),
                  kb(peakKbEnd).c_str(), kb(peakKbProcess).c_str());
    return line;
}

}  // namespace app
