#pragma once

#include <cstdint>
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

    /// One line of JSON.
    std::string ToJson() const;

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
};

}  // namespace app
