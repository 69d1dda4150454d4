#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

class GameManager;

namespace app {

/// Figures of a run, for --stats: counted from the game's events and sampled every frame.
class RunStats : public engine::Component {
public:
    std::uint64_t frames = 0;
    int games = 0;
    int gameOvers = 0;
    int score = 0;
    /// The game under way was paused when the run ended.
    bool paused = false;
    int best = 0;
    int merges = 0;
    int maxCost = 0;
    int balls = 0;
    /// Peak resident memory (VmHWM) of play alone, in kB, after the first minute of game time
    /// and at the end: the loading before the first frame is left out, since it peaks above
    /// play and would hide a leak under it. Growth between the two is a leak. Empty when not
    /// reached or not readable, or when the kernel would not restart the count for play.
    std::optional<long> peakKbFirstMinute;
    std::optional<long> peakKbEnd;
    /// Peak resident memory of the whole process, loading included, in kB; empty when not
    /// readable.
    std::optional<long> peakKbProcess;

    /// Frames in the first minute of game time, at the fixed 1/60 s of a headless run.
    static constexpr std::uint64_t kFirstMinuteFrames = 3600;

    /// What a run's figures need to go on counting across a scene loaded again, where a new
    /// RunStats takes over from the one that went with the old scene.
    struct Carried {
        std::uint64_t frames = 0;
        int games = 0;
        int gameOvers = 0;
        int score = 0;
        int best = 0;
        int merges = 0;
        int maxCost = 0;
        int balls = 0;
        std::optional<long> peakKbFirstMinute;
        bool peakKbFirstMinuteRead = false;
        std::optional<long> loadingPeakKb;
        bool playPeakOnly = false;
    };
    Carried Carry() const;
    /// Goes on from `earlier`: its counts, and the peak counting as play began at the launch
    /// (a reload is play, not loading). Call before this one's first frame.
    void ContinueFrom(const Carried& earlier);

    /// Reads the end figures; call once the run is over.
    void SampleEndPeak();
    /// One line of JSON.
    std::string ToJson() const;
    /// VmHWM of this process in kB, from /proc/self/status.
    static std::optional<long> PeakResidentKb();

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnLateUpdate() override;
    void OnDestroy() override;

private:
    void CountGame() { ++games; }
    void CountGameOver() { ++gameOvers; }

    /// The game manager subscribed to, to unsubscribe from it without making a new one when
    /// it has gone first (as it does when the scene is torn down).
    engine::Ref<GameManager> game_;
    bool peakKbFirstMinuteRead_ = false;
    /// VmHWM when play began, before its count was restarted: the loading peak.
    std::optional<long> loadingPeakKb_;
    /// The count was restarted when play began, so VmHWM since then is play's alone.
    bool playPeakOnly_ = false;
    /// Taken over from an earlier scene of the run: its play had begun already.
    bool continued_ = false;
    /// Merges and drops of earlier scenes, whose ball managers counted them.
    int mergesBefore_ = 0;
    int ballsBefore_ = 0;
};

}  // namespace app
