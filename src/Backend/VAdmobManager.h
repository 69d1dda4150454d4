#pragma once

#include <functional>

#include "engine/core/Task.h"
#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {

/// The one place where the game asks for advertisements. For now it holds only the show path
/// of the interstitial that calls back without an ad: there is no ads service here yet, so no
/// ad is ever loaded and a request always ends by calling its completion on time. The banner,
/// the loading of ads and the rewarded ad come with the ads service.
class VAdmobManager : public VMonoSingleton<VAdmobManager> {
public:
    /// Master switch for showing ads; when off, a show request only waits and calls back.
    bool showAd = true;

    /// Starts the interstitial sequence and returns at once: after `startDelay` seconds of real
    /// time (the time scale does not matter), shows an interstitial if one is loaded, waits one
    /// more real second and calls `onClosed` (may be empty). With `showAd` off it calls back
    /// right after `startDelay`. `onClosed` runs exactly once per request, unless this
    /// manager's object goes first.
    void ShowFrontAd(float startDelay, std::function<void()> onClosed = {});

private:
    engine::Task ShowFrontAdRoutine(float startDelay, std::function<void()> onClosed);
};

}  // namespace VT::MANAGER
