#pragma once

/// Generated holder of the identifiers the games service issued for this game. The value is a
/// placeholder of the issued form (18 characters); the published build carries its own.
class GPGSIds {
public:
    GPGSIds() = delete;

    static constexpr const char* leaderboard_score = "DropElevenScore001";
};
