/*
 * Scores go into a file on the device, and one leaderboard screen lists either that file or the
 * online client's board. Opening the screen picks the source and notes it in shownBoard_,
 * showingOnline_ and listed_; reporting a score and the per-frame update read those notes to
 * decide whether the open screen needs listing again. Results go back to callers through the
 * completion queue, after the asking call has returned.
 */
#include "sdk/games/GamesPlatform.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "sdk/common/CompletionQueue.h"
#include "sdk/games/LeaderboardFile.h"
#include "sdk/games/LeaderboardScreen.h"
#include "sdk/games/OnlineClient.h"

namespace sdk::games {

namespace {
// Games played with no session can never be ranked; the player is told on either board.
std::string UnrankedNote(int unranked) {
    if (unranked <= 0) return {};
    return (unranked == 1 ? std::string("1 game") : std::to_string(unranked) + " games") +
           " played offline: not ranked";
}

// Rows keep the order of the entries; nothing is sorted here. Rank 3, name Ann and score 1200 give
// "3.   Ann   1200".
LeaderboardScreen::Listing Online(const OnlineStanding& board) {
    LeaderboardScreen::Listing listing{board.autoplay ? "BUILT-IN PLAYER" : "ONLINE", {}, {}, {}};
    for (const OnlineStanding::Entry& entry : board.entries) {
        listing.rows.push_back(std::to_string(entry.rank) + ".   " +
                               (entry.name.empty() ? std::string("(no name)") : entry.name) +
                               "   " + std::to_string(entry.score));
    }
    // A rank of 0 or less means no ranked run. Rank 4, best 900 and two runs in checking read
    // "You: #4, best 900, 2 runs being checked".
    listing.footer = board.rank > 0 ? "You: #" + std::to_string(board.rank) + ", best " +
                                          std::to_string(board.best)
                                    : "You: no ranked run yet";
    if (board.checking > 0)
        listing.footer += board.checking == 1
                              ? ", 1 run being checked"
                              : ", " + std::to_string(board.checking) + " runs being checked";
    listing.note = UnrankedNote(board.unranked);
    return listing;
}
}  // namespace

GamesPlatform& GamesPlatform::Instance() {
    static GamesPlatform platform;
    return platform;
}

LeaderboardScreen::Listing GamesPlatform::DeviceListing(std::string_view leaderboardId) const {
    // The file is opened anew for each listing, so a score must be saved before it can show here.
    const LeaderboardFile file(LeaderboardFile::DefaultFile());
    const std::vector<std::int64_t> scores = file.Top(leaderboardId, LeaderboardScreen::kListed);
    LeaderboardScreen::Listing listing = LeaderboardScreen::OnThisDevice(scores);
    if (online_ != nullptr) listing.note = UnrankedNote(online_->Unranked());
    return listing;
}

void GamesPlatform::Authenticate(std::function<void(SignInStatus)> onDone) {
    // Taken now, so a later SetSignInResult does not change a sign-in already under way.
    const SignInStatus status = signInResult_;
    sdk::CompletionQueue::Post([this, status, onDone = std::move(onDone)] {
        // Set before the callback runs, so IsAuthenticated already agrees with the status it
        // receives.
        authenticated_ = status == SignInStatus::Success;
        if (onDone) onDone(status);
    });
}

void GamesPlatform::ReportScore(std::int64_t score, std::string_view leaderboardId,
                                std::function<void(bool)> onDone) {
    bool kept = false;
    if (LeaderboardFile::IsValidId(leaderboardId)) {
        LeaderboardFile file(LeaderboardFile::DefaultFile());
        // A score that Add refuses is not saved, and a failed save also counts as not kept.
        kept = file.Add(leaderboardId, score) && file.Save();
        // The open screen was listed from the file as it was then.
        if (kept && LeaderboardScreen::Current() != nullptr && shownBoard_ == leaderboardId &&
            !showingOnline_)
            LeaderboardScreen::List(DeviceListing(leaderboardId));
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
        // Returns before shownBoard_ changes, so the notes still describe the board on screen even
        // when another identifier was asked for.
        LeaderboardScreen::Open(LeaderboardScreen::Listing{}, std::move(onClosed));
        return;
    }
    shownBoard_ = leaderboardId;
    if (online_ != nullptr) {
        online_->RequestBoard();
        // Counted before the board is read, so any change in the count after this makes Update
        // list again.
        listed_ = online_->Listings();
        if (const std::optional<OnlineStanding> board = online_->Board()) {
            LeaderboardScreen::Open(Online(*board), std::move(onClosed));
            showingOnline_ = true;
            return;
        }
    }
    // Also reached with an online client that has no board yet; Update switches over once one is
    // listed.
    showingOnline_ = false;
    LeaderboardScreen::Open(DeviceListing(leaderboardId), std::move(onClosed));
}

void GamesPlatform::Update() {
    if (online_ == nullptr) return;
    online_->Update();
    // A fresh listing (a run just ranked, the server reached or lost, a game left unranked)
    // replaces the open one.
    const unsigned listings = online_->Listings();
    // Several new listings between two frames cost one relisting.
    if (listings == listed_) return;
    listed_ = listings;
    // shownBoard_ outlives the screen's closing, so the screen itself is checked too.
    if (LeaderboardScreen::Current() == nullptr || shownBoard_.empty()) return;
    if (const std::optional<OnlineStanding> board = online_->Board()) {
        LeaderboardScreen::List(Online(*board));
        showingOnline_ = true;
    } else {
        LeaderboardScreen::List(DeviceListing(shownBoard_));
        showingOnline_ = false;
    }
}

void GamesPlatform::Reset() {
    authenticated_ = false;
    // With no board noted, Update leaves a screen that is still open as it is.
    shownBoard_.clear();
    showingOnline_ = false;
    signInResult_ = SignInStatus::Success;
}

}  // namespace sdk::games
