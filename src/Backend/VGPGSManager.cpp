/*
 * Forwards sign-in, score posting and the leaderboard screen to the games service. Only sign-in is
 * limited to Android and tracked, in `isLogin_`, which OnSignIn updates when the service answers.
 * The leaderboard calls do not consult that flag.
 */
#include "Backend/VGPGSManager.h"

#include <cstdint>
#include <utility>

#include "Scripts/GPGSIds.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "sdk/games/GamesPlatform.h"

namespace VT::MANAGER {

void VGPGSManager::OnStart() {
    Login();
}

bool VGPGSManager::Login() {
    if (engine::Application::Platform() != engine::RuntimePlatform::Android) {
        engine::Log::Info("Not Android Platform");
        return false;
    }
    sdk::games::GamesPlatform::Instance().Authenticate(
        [self = engine::Ref<VGPGSManager>(this)](sdk::games::SignInStatus status) {
            if (VGPGSManager* manager = self.Get()) manager->OnSignIn(status);
        });
    // The answer comes later, so a first call returns false even if the sign-in then succeeds; a
    // repeat call after a success returns true before its own outcome is known.
    return isLogin_;
}

void VGPGSManager::OnSignIn(sdk::games::SignInStatus status) {
    if (status == sdk::games::SignInStatus::Success) {
        engine::Log::Info("Login Success");
        isLogin_ = true;
    } else {
        engine::Log::Error("Login Failed");
        // A failed repeat attempt also clears an earlier success.
        isLogin_ = false;
    }
}

void VGPGSManager::ShowLeaderboard(std::function<void()> onClosed) {
    sdk::games::GamesPlatform::Instance().ShowLeaderboardUI(GPGSIds::leaderboard_score,
                                                            std::move(onClosed));
}

// The score is widened to the 64-bit type passed to the service, so no int value is cut.
void VGPGSManager::AddLeaderboardScore(int score) {
    // The completion only logs, so it needs nothing of this manager and runs even if it is gone.
    sdk::games::GamesPlatform::Instance().ReportScore(
        static_cast<std::int64_t>(score), GPGSIds::leaderboard_score, [](bool success) {
            if (success) {
                engine::Log::Info("Score Posted Successfully");
            } else {
                engine::Log::Error("Score Posting Failed");
            }
        });
}

}  // namespace VT::MANAGER
