#include "sdk/games/GamesPlatform.h"

#include <string>
#include <utility>

#include "engine/core/Log.h"
#include "sdk/common/CompletionQueue.h"
#include "sdk/games/LeaderboardFile.h"
#include "sdk/games/LeaderboardScreen.h"

namespace sdk::games {

GamesPlatform& GamesPlatform::Instance() {
    static GamesPlatform platform;
    return platform;
}

void GamesPlatform::Authenticate(std::function<void(SignInStatus)> onDone) {
    const SignInStatus status = signInResult_;
    sdk::CompletionQueue::Post([this, status, onDone = std::move(onDone)] {
        authenticated_ = status == SignInStatus::Success;
        if (onDone) onDone(status);
    });
}

void GamesPlatform::ReportScore(std::int64_t score, std::string_view leaderboardId,
                                std::function<void(bool)> onDone) {
    bool kept = false;
    if (LeaderboardFile::IsValidId(leaderboardId)) {
        LeaderboardFile file(LeaderboardFile::DefaultFile());
        kept = file.Add(leaderboardId, score) && file.Save();
        // The open screen was listed from the file as it was then.
        if (kept && LeaderboardScreen::Current() != nullptr && shownBoard_ == leaderboardId)
            LeaderboardScreen::List(file.Top(leaderboardId, LeaderboardScreen::kListed));
    } else {
        // The identifier is not echoed: it may be anything the caller was handed.
        engine::Log::Warning("GamesPlatform: score not recorded, invalid leaderboard id");
    }
    sdk::CompletionQueue::Post([kept, onDone = std::move(onDone)] {
        if (onDone) onDone(kept);
    });
}

void GamesPlatform::ShowLeaderboardUI(std::string_view leaderboardId,
                                      std::function<void()> onClosed) {
    if (!LeaderboardFile::IsValidId(leaderboardId)) {
        engine::Log::Warning("GamesPlatform: no leaderboard screen, invalid leaderboard id");
        if (onClosed) sdk::CompletionQueue::Post(std::move(onClosed));
        return;
    }
    // A second request joins the open screen.
    if (LeaderboardScreen::Current() != nullptr) {
        LeaderboardScreen::Open({}, std::move(onClosed));
        return;
    }
    const LeaderboardFile file(LeaderboardFile::DefaultFile());
    shownBoard_ = leaderboardId;
    LeaderboardScreen::Open(file.Top(leaderboardId, LeaderboardScreen::kListed),
                            std::move(onClosed));
}

void GamesPlatform::Reset() {
    authenticated_ = false;
    shownBoard_.clear();
    signInResult_ = SignInStatus::Success;
}

}  // namespace sdk::games
