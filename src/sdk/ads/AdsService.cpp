#include "sdk/ads/AdsService.h"

#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace sdk::ads {

namespace {

engine::Ref<AdsService> current;

// Frame times are floats: 24 frames of 1/60 s may add up a hair short of 0.4 s.
constexpr double kSlackSeconds = 1e-6;

}  // namespace

AdsService& AdsService::Current() {
    AdsService* service = current.Get();
    if (service == nullptr || service->GetSceneObject().IsDestroyPending()) {
        engine::Scene& scene = engine::Engine::Current().GetScene();
        service = &scene.CreateObject("Ads Service").AddComponent<AdsService>();
        current = service;
    }
    return *service;
}

void AdsService::After(double seconds, std::function<void()> fire) {
    Current().incomingTimers_.push_back(
        Timer{seconds, 0.0, engine::Time::FrameCount(), std::move(fire)});
}

void AdsService::EveryFrame(std::function<bool(double dtSeconds)> tick) {
    if (!tick) return;
    Current().incomingTickers_.push_back(Ticker{engine::Time::FrameCount(), std::move(tick)});
}

void AdsService::OnUpdate() {
    if (incomingTimers_.empty() && timers_.empty() && incomingTickers_.empty() && tickers_.empty())
        return;
    // What was asked for before this pass joins now; what the calls below ask for waits for
    // the next frame's.
    for (Timer& timer : incomingTimers_)
        timers_.push_back(std::move(timer));
    incomingTimers_.clear();
    for (Ticker& ticker : incomingTickers_)
        tickers_.push_back(std::move(ticker));
    incomingTickers_.clear();

    const double dtSeconds = engine::Time::UnscaledDeltaTime();
    AdvanceTimers(dtSeconds);
    RunTickers(dtSeconds);
}

void AdsService::AdvanceTimers(double dtSeconds) {
    const std::uint64_t frame = engine::Time::FrameCount();
    // The due ones move out before any is called: what they ask for lands in incomingTimers_.
    std::size_t kept = 0;
    for (Timer& timer : timers_) {
        if (timer.frame != frame) timer.elapsed += dtSeconds;
        if (timer.elapsed + kSlackSeconds >= timer.seconds) {
            due_.push_back(std::move(timer));
        } else {
            if (&timers_[kept] != &timer) timers_[kept] = std::move(timer);
            ++kept;
        }
    }
    timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(kept), timers_.end());

    for (Timer& timer : due_) {
        if (timer.fire) timer.fire();
    }
    due_.clear();
}

void AdsService::RunTickers(double dtSeconds) {
    const std::uint64_t frame = engine::Time::FrameCount();
    bool finished = false;
    for (Ticker& ticker : tickers_) {
        if (!ticker.tick(ticker.frame == frame ? 0.0 : dtSeconds)) {
            ticker.tick = nullptr;
            finished = true;
        }
    }
    if (finished) std::erase_if(tickers_, [](const Ticker& ticker) { return !ticker.tick; });
}

}  // namespace sdk::ads
