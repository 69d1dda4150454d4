#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sdk/games/LeaderboardScreen.h"
#include "sdk/games/SignInStatus.h"

namespace sdk::games {

class OnlineClient;

/// Our local stand-in of the games service, reached through one shared instance. It keeps
/// scores on the device (LeaderboardFile, next to the engine's key-value store) and shows them
/// in its own leaderboard screen. Every completion is called exactly once, never from inside
/// the call that asked for it: it reaches the caller on the main thread at the start of the
/// next update pass (CompletionQueue). Needs a running engine.
class GamesPlatform {
public:
    /// The shared platform object.
    static GamesPlatform& Instance();

    /// Signs the player in; `onDone` receives how it ended (this stand-in has no service to
    /// ask: it ends with SignInResult(), Success unless set otherwise).
    void Authenticate(std::function<void(SignInStatus)> onDone);
    /// The last sign-in ended with success.
    bool IsAuthenticated() const { return authenticated_; }

    /// Records `score` on the leaderboard `leaderboardId` and saves it; `onDone` receives
    /// whether it was kept (false for an invalid identifier or a file that cannot be written).
    /// Needs no sign-in: the scores are the device's own. A kept score shows at once on an
    /// open leaderboard screen of that leaderboard.
    void ReportScore(std::int64_t score, std::string_view leaderboardId,
                     std::function<void(bool)> onDone);

    /// Opens the leaderboard screen listing that leaderboard's best scores, or writes a warning
    /// for an invalid identifier. `onClosed` (may be empty) is called once the player has
    /// closed the screen, or at the next frame when none could open.
    void ShowLeaderboardUI(std::string_view leaderboardId, std::function<void()> onClosed = {});

    /// The online leaderboard's client, or null (the default): while it has a board listed,
    /// the leaderboard screen shows that one ("ONLINE", or "BUILT-IN PLAYER" for the board of
    /// --autoplay runs), else the device's own ("ON THIS DEVICE"). Each opening asks it for a
    /// fresh listing. Either board says how many games of this launch were not ranked.
    void SetOnline(OnlineClient* client) { online_ = client; }
    /// Once a frame on the main thread: moves the online client on and lists a fresh online
    /// board on the open screen (or the device's, once the online one is gone).
    void Update();

    /// What the next sign-ins end with; lets a run or a test take the failure paths.
    SignInStatus SignInResult() const { return signInResult_; }
    void SetSignInResult(SignInStatus status) { signInResult_ = status; }
    /// Signed out, sign-ins succeeding (a fresh launch).
    void Reset();

private:
    GamesPlatform() = default;
    /// The device's best scores of that board.
    LeaderboardScreen::Listing DeviceListing(std::string_view leaderboardId) const;

    bool authenticated_ = false;
    /// The leaderboard the screen was opened on, while it is open.
    std::string shownBoard_;
    SignInStatus signInResult_ = SignInStatus::Success;
    OnlineClient* online_ = nullptr;
    /// The online client's listing the open screen shows.
    unsigned listed_ = 0;
    bool showingOnline_ = false;
};

}  // namespace sdk::games
