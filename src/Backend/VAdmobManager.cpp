#include "Backend/VAdmobManager.h"

#include <utility>

#include "engine/core/WaitForRealSeconds.h"

namespace VT::MANAGER {

namespace {
// Fixed: it does not follow the ad's own closing, so the caller's flow never waits on an ad.
constexpr double kAfterShowSeconds = 1.0;
}  // namespace

void VAdmobManager::ShowFrontAd(float startDelay, std::function<void()> onClosed) {
    StartTask(ShowFrontAdRoutine(startDelay, std::move(onClosed)));
}

engine::Task VAdmobManager::ShowFrontAdRoutine(float startDelay, std::function<void()> onClosed) {
    co_await engine::WaitForRealSeconds(startDelay);
    if (!showAd) {
        if (onClosed) onClosed();
        co_return;
    }
    // No interstitial is ever loaded without an ads service, so nothing is shown here; the
    // show of a loaded ad joins this step when the service arrives.
    co_await engine::WaitForRealSeconds(kAfterShowSeconds);
    if (onClosed) onClosed();
}

}  // namespace VT::MANAGER
