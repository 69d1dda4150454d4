#pragma once

// The main scene as an --autoplay run plays it, for the benchmarks that let the built-in player
// play: nobody taps an ad's close button, so ads close after 3 s; the network is forced on so
// the ads take part whatever this machine's routes say. Both are put back when it goes.

#include <cstdint>
#include <optional>

#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "scene/MainScene.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/network/Reachability.h"

namespace bench {

class AutoplayScene {
public:
    /// Seeds the random draw with `seed` and loads the main scene into `engine`.
    AutoplayScene(engine::Engine& engine, std::uint32_t seed)
        : autoClose_(sdk::ads::MobileAds::AutoCloseSeconds()) {
        engine::Random::InitState(seed);
        sdk::ads::MobileAds::SetAutoCloseSeconds(3.0);
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::LocalArea);
        engine.LoadScene(scene::MainScene::Build);
    }
    ~AutoplayScene() {
        sdk::network::Reachability::ClearForced();
        sdk::ads::MobileAds::SetAutoCloseSeconds(autoClose_);
    }
    AutoplayScene(const AutoplayScene&) = delete;
    AutoplayScene& operator=(const AutoplayScene&) = delete;

private:
    std::optional<double> autoClose_;
};

}  // namespace bench
