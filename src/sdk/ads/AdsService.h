#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Component.h"

namespace sdk::ads {

/// The ads stand-in's clock: a component on a hidden object of the current scene, made on the
/// first request, that runs ahead of every other component and calls what waits on it at the
/// start of its update pass, on the main thread. Time is real time (UnscaledDeltaTime), so
/// everything goes on while the game's time scale is 0. Work asked for during a frame counts
/// time from the next frame on; what is still waiting when the scene is unloaded goes with it.
class AdsService final : public engine::Component {
public:
    /// Calls `fire` at the first update pass after `seconds` of real time (0: the next pass;
    /// from inside a pass, the next frame's).
    static void After(double seconds, std::function<void()> fire);
    /// Calls `tick(dtSeconds)` at every update pass from the next one on until it returns
    /// false; dtSeconds is 0 in the frame it was asked for.
    static void EveryFrame(std::function<bool(double dtSeconds)> tick);

    int ExecutionOrder() const override { return -1'000'000; }

protected:
    void OnUpdate() override;

private:
    static AdsService& Current();

    struct Timer {
        double seconds;
        double elapsed;
        std::uint64_t frame;  // asked for in this frame: its time starts with the next one
        std::function<void()> fire;
    };
    struct Ticker {
        std::uint64_t frame;
        std::function<bool(double)> tick;
    };

    void AdvanceTimers(double dtSeconds);
    void RunTickers(double dtSeconds);

    // New work lands in the incoming lists and joins at the next pass, so nothing is added to
    // a list while it is walked. Every list keeps its capacity: a steady frame allocates
    // nothing here.
    std::vector<Timer> incomingTimers_;
    std::vector<Timer> timers_;
    std::vector<Timer> due_;
    std::vector<Ticker> incomingTickers_;
    std::vector<Ticker> tickers_;
};

/// The live object behind a weak token, or nullptr once it is gone or silenced: the ads keep a
/// `std::shared_ptr<T*>` to themselves whose pointer they clear when they go.
template <class T>
T* Alive(const std::weak_ptr<T*>& token) {
    const std::shared_ptr<T*> held = token.lock();
    return held ? *held : nullptr;
}

}  // namespace sdk::ads
