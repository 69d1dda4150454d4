#pragma once

#include <functional>

#include "framework/Manager/VMonoSingleton.h"
#include "sdk/games/SignInStatus.h"

namespace VT::MANAGER {

/// Connects the game to the games service: signs the player in at start, posts scores to the
/// game's leaderboard (GPGSIds::leaderboard_score) and opens the service's leaderboard screen.
/// The service's completions reach it on the main thread at the start of a frame.
class VGPGSManager : public VMonoSingleton<VGPGSManager> {
public:
    /// The last sign-in attempt succeeded.
    bool IsLogin() const { return isLogin_; }

    /// Off Android: logs "Not Android Platform" and returns false, nothing else. On Android:
    /// starts a sign-in and returns IsLogin as it is now (the outcome arrives later).
    bool Login();
    /// Asks the service for its leaderboard screen, signed in or not. `onClosed` (may be
    /// empty) runs once the player has closed it, or a frame later when it could not open.
    void ShowLeaderboard(std::function<void()> onClosed = {});
    /// Posts `score` to the leaderboard, signed in or not, and logs the outcome; no retry.
    void AddLeaderboardScore(int score);

protected:
    void OnStart() override;

private:
    void OnSignIn(sdk::games::SignInStatus status);

    bool isLogin_ = false;
};

}  // namespace VT::MANAGER
