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
    int best = 0;
    int merges = 0;
    int maxCost = 0;
    int balls = 0;
    /// Peak resident memory (VmHWM) of play, in kB, after the first minute of game time and at
    /// the end; empty when not reached or not readable. The loading before the first frame is
    /// left out where the kernel allows. Growth between the two is a leak.
    std::optional<long> peakKbFirstMinute;
    std::optional<long> peakKbEnd;

    /// Frames in the first minute of game time, at the fixed 1/60 s of a headless run.
    static constexpr std::uint64_t kFirstMinuteFrames = 3600;

    /// Reads the end figure; call once the run is over.
    void SampleEndPeak();
    /// One line of JSON.
    std::string ToJson() const;
    /// VmHWM of this process in kB, from /proc/self/status.
    static std::optional<long> PeakResidentKb();

protected:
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
};

}  // namespace app
