// The server as players meet it: its own process on a free port of 127.0.0.1, SQLite in a
// fresh folder, runs the game's autoplayer really played, verified by re-playing them.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/Server.h"
#include "server/ServerProcess.h"
#include "support/TempDir.h"

// Drives the built server as a process of its own and checks what it answers over HTTP, on raw
// sockets and through its admin command. A typical test signs up a player, gets a session, has the
// autoplayer play that session's seed, posts the recording and then polls, because the POST is
// answered before the replay has been judged. The ServerTest fixture shares one server among its
// tests, so each makes its own players and looks for those on the board; most other tests start a
// server with limits or a store of their own. The helpers at the top edit recordings as text and
// ask the game itself for a score to compare with. environ is what the spawned game gets as its
// environment.
extern char** environ;

namespace {
using namespace server_testing;

// What the game itself scores for `replay`, played headless from a fresh data folder.
int ScoreOfReplay(const std::string& replay) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "edited.replay";
    const auto stats = dir.Path() / "stats.json";
    // The unnamed stream closes at the end of this statement, so the replay is wholly on disk
    // before the game is started to read it.
    std::ofstream(file) << replay;
    // O_CLOEXEC keeps this descriptor out of the child. The dup2 action below gives the child a
    // copy as descriptor 1, which does not carry the flag, so the figures the game prints land in
    // the stats file.
    const int out = open(stats.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<std::string> args{DROP_ELEVEN_EXE,
                                  "--headless",
                                  "--replay",
                                  file.string(),
                                  "--games",
                                  "1",
                                  "--stats",
                                  "--frames",
                                  "100000",
                                  "--data-dir",
                                  (dir.Path() / "data").string()};
    // posix_spawn takes pointers to mutable text ended by a null pointer. These point into the
    // strings of `args`, which must therefore stay unchanged until the spawn has returned.
    std::vector<char*> raw;
    for (auto& arg : args)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    // The file is complete only once the game has ended, so the wait has to come before the read.
    // The exit status is not looked at; what was printed decides the result.
    if (pid > 0) waitpid(pid, nullptr, 0);
    std::stringstream text;
    text << std::ifstream(stats).rdbuf();
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is no
    // object. So -1 stands for a game that printed nothing usable as well as for figures without a
    // score, and callers must not take it for a real score.
    const Json figures = Json::parse(text.str(), nullptr, false);
    return figures.is_object() ? figures.value("score", -1) : -1;
}

// Sends `request` as it is and reads until the server closes or 10 s pass.
std::string RawExchange(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL matters when the server has already closed the connection: without it the write
    // would raise SIGPIPE and end the whole test program. With it the send fails and the answer
    // stays empty.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        // The limit holds for each recv and starts anew whenever bytes arrive. When it runs out,
        // recv returns -1, the loop ends and what came so far is returned.
        const timeval wait{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

// The replay with its first pointer press moved sideways: one event edited.
std::string WithOneEventEdited(const std::string& replay) {
    std::istringstream lines(replay);
    std::ostringstream out;
    std::string line;
    bool edited = false;
    while (std::getline(lines, line)) {
        // Only the first press is touched. A recording without one comes back with the same
        // events, which is why a caller that needs a difference has to check for it.
        if (!edited && line.find(" down ") != std::string::npos) {
            // " down " is six characters long, so x is where the first coordinate begins, and
            // everything up to the next space is replaced: "12 down 345 80" becomes "12 down 200
            // 80". A second coordinate must follow, or substr throws. A press already at 200 stays
            // as it is.
            const std::size_t x = line.find(" down ") + 6;
            line = line.substr(0, x) + "200" + line.substr(line.find(' ', x));
            edited = true;
        }
        out << line << '\n';
    }
    return out.str();
}

// The replay with every line end made CRLF and a blank line after the seed: the same events.
std::string Reformatted(const std::string& replay) {
    std::istringstream lines(replay);
    std::string out;
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // getline has taken the "\n" off, so "seed 7\n1 down 1 1\n" comes out as "seed 7\r\n\r\n1
        // down 1 1\r\n": other bytes, the same events in the same order.
        out += line + "\r\n";
        if (first) out += "\r\n";
        first = false;
    }
    return out;
}

// The replay with every "seed S" and "game S" made `seed`: a game the session never gave.
std::string OnSeed(const std::string& replay, std::uint32_t from, std::uint32_t seed, bool seedLine,
                   bool gameLine) {
    std::istringstream lines(replay);
    std::ostringstream out;
    std::string line;
    const std::string game = " game " + std::to_string(from);
    while (std::getline(lines, line)) {
        // The whole line is compared, so with `from` 7 a line "seed 70" is left alone.
        if (seedLine && line == "seed " + std::to_string(from))
            line = "seed " + std::to_string(seed);
        // The match is tied to the end of the line for the same reason: going from 7 to 8, "100
        // game 7" becomes "100 game 8" while "100 game 70" stays. The two flags let a test change
        // one place and leave the other contradicting it.
        if (gameLine && line.size() > game.size() &&
            line.compare(line.size() - game.size(), game.size(), game) == 0)
            line = line.substr(0, line.size() - game.size()) + " game " + std::to_string(seed);
        out << line << '\n';
    }
    return out.str();
}

// Runs `drop-eleven-server admin ARGS`.
Ran Admin(const std::vector<std::string>& args) {
    std::vector<std::string> command{"admin"};
    command.insert(command.end(), args.begin(), args.end());
    return RunServerCommand(command);
}

// Counts the player's entries on the page of the board that was returned, adding each comparison
// as 0 or 1. Zero means absent from that page, so callers ask for 100 entries. The reply must hold
// "entries": reading through a const Json does not create a missing key.
int RankedEntries(const Reply& board, const Player& player) {
    int entries = 0;
    for (const Json& entry : board.body["entries"])
        entries += entry["player"] == player.id;
    return entries;
}

// One server process serves the whole suite, while each test gets a fresh HTTP client. Players,
// names and runs of earlier tests stay in its store, so a test here may neither expect an empty
// board nor rely on a name being free unless it makes the name unique.
class ServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every test calls from the same address, so both limits are set high enough that ordinary
        // calls do not run into 429. Tests about the limits start servers of their own.
        server_ = new ServerProcess(
            {"--rate-limit", "1000/1000", "--run-limit", "1000/1000", "--workers", "2"});
    }
    static void TearDownTestSuite() {
        // Deleting the object is what stops the server process; a plain static pointer would leave
        // its destructor uncalled.
        delete server_;
        server_ = nullptr;
    }

    // Posts `body` as `player`; the answer, which must be a run.
    Reply PostRun(const Player& player, const Json& body) {
        // Callers tell the outcomes apart by status: 202 for a run newly taken in or to be judged
        // again, 200 for one already known, and an error status with an "error" text for one
        // turned away.
        return Call(client_, "POST", "/v1/runs", player.Auth(), body.dump());
    }

    static ServerProcess* server_;
    // Built together with the fixture object, which googletest makes for each test after
    // SetUpTestSuite has run, so server_ is already set here.
    httplib::Client client_ = server_->Client();
};
ServerProcess* ServerTest::server_ = nullptr;

TEST_F(ServerTest, AcceptsARealRunAndRanksItUnderThePlayersName) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    const RecordedRun& run = played.run;
    // A game that scored nothing would make the score checks below say little, since a score that
    // was lost or never filled in could pass too.
    ASSERT_GT(run.score, 0);
    ASSERT_EQ(Call(client_, "PUT", "/v1/players/" + player.id + "/name", player.Auth(),
                   R"({"name": "Ada Lovelace"})")
                  .status,
              200);

    const Reply posted = PostRun(player, RunBody(played));
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    EXPECT_EQ(posted.body["status"], "pending");
    // The 202 says only that the run was taken in. The verdict comes once a worker has played the
    // replay, so it has to be polled for.
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    EXPECT_EQ(verdict["status"], "accepted") << verdict.dump();
    EXPECT_EQ(verdict["score"], run.score);

    const Reply board = Call(client_, "GET", "/v1/leaderboard?limit=100", player.Auth());
    ASSERT_EQ(board.status, 200);
    // Other tests' players may be on this board, so the player's own entries are picked out by id.
    // Counting them catches a run that is missing as well as one that is listed twice.
    int found = 0;
    for (const Json& entry : board.body["entries"]) {
        if (entry["player"] != player.id) continue;
        ++found;
        EXPECT_EQ(entry["name"], "Ada Lovelace");
        EXPECT_EQ(entry["score"], run.score);
        // The same reply gives the rank twice, in the list and in the player's own standing, and
        // the two must agree.
        EXPECT_EQ(board.body["you"]["rank"], entry["rank"]);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(board.body["you"]["best"], run.score);
}

TEST_F(ServerTest, AScoreOneTooHighIsRefusedAndTheCorrectedClaimIsJudgedAgain) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    const RecordedRun& run = played.run;
    Json body = RunBody(played);
    // Only the claim is changed. Session and replay still fit each other, so the POST is taken
    // with 202 and nothing but playing the replay can show that the score is wrong.
    body["score"] = run.score + 1;
    const Reply posted = PostRun(player, body);
    ASSERT_EQ(posted.status, 202);
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    EXPECT_EQ(verdict["status"], "refused");
    const std::string reason = verdict.value("reason", "");
    // The reason has to name both the score the replay gives and the score claimed: for a game of
    // 1200 sent as 1201, both numbers must be in the text.
    EXPECT_NE(reason.find(std::to_string(run.score)), std::string::npos) << reason;
    EXPECT_NE(reason.find(std::to_string(run.score + 1)), std::string::npos) << reason;
    const Reply board = Call(client_, "GET", "/v1/leaderboard", player.Auth());
    EXPECT_TRUE(board.body["you"].is_null());

    // The same claim again is the same refused run; the corrected one is played again.
    const Reply same = PostRun(player, body);
    // 200 instead of 202, with the same id: the repeat starts no new verification and gets the
    // verdict already reached.
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.body["run"], posted.body["run"]);
    EXPECT_EQ(same.body["status"], "refused");
    // Session and replay are those of the refused run and only the score differs, so a refused
    // claim must not use up the session.
    const Reply corrected = PostRun(player, RunBody(played));
    ASSERT_EQ(corrected.status, 202) << corrected.body.dump();
    EXPECT_EQ(corrected.body["status"], "pending");
    const Json again = WaitForVerdict(client_, player, corrected.body["run"]);
    EXPECT_EQ(again["status"], "accepted") << again.dump();
    EXPECT_EQ(Call(client_, "GET", "/v1/leaderboard", player.Auth()).body["you"]["best"],
              run.score);
    // Accepted, its claim is settled.
    EXPECT_EQ(PostRun(player, body).status, 409);
}

TEST_F(ServerTest, AnEditedReplayIsJudgedByTheScoreItReallyGives) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    const RecordedRun& run = played.run;
    const std::string edited = WithOneEventEdited(run.replay);
    ASSERT_NE(edited, run.replay);
    // Moving a press may change the score, leave it as it was or spoil the game, so the expected
    // verdict cannot be written down beforehand. The game is asked first and the server is then
    // held to its answer.
    const int real = ScoreOfReplay(edited);
    Json body = RunBody(played);
    body["replay"] = Pack(edited);
    const Reply posted = PostRun(player, body);
    ASSERT_EQ(posted.status, 202);
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    // The body still claims the unedited score. If the edited replay gives the same, the claim is
    // true and must be accepted; if it gives another, the refusal must report that one. At -1 the
    // game gave no score, so only the refusal itself is checked.
    if (real == run.score) {
        EXPECT_EQ(verdict["status"], "accepted") << verdict.dump();
    } else {
        EXPECT_EQ(verdict["status"], "refused") << verdict.dump();
        if (real >= 0) {
            EXPECT_EQ(verdict.value("score", -1), real) << verdict.dump();
        }
    }
}

TEST_F(ServerTest, ARunOfAnotherVersionIsRefusedWithTheReason) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    Json body = RunBody(played);
    body["version"] = "0.0.1-other";
    const Reply posted = PostRun(player, body);
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    // The verdict is already in the answer to the POST, without a pending stage, yet the status is
    // 202 and the run has an id. It can therefore be read back with its reason, as the next lines
    // do.
    EXPECT_EQ(posted.body["status"], "refused");
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    EXPECT_NE(verdict.value("reason", "").find("version 0.0.1-other"), std::string::npos)
        << verdict.dump();
}

TEST_F(ServerTest, RunsOffTheirSessionAreRefusedUnstored) {
    const Player player = NewPlayer(client_);
    const Player thief = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    const RecordedRun& run = played.run;
    // A valid session of the thief's own, on its own seed. It lets the table tell a run sent on
    // someone else's session from a replay that does not belong to the session it is sent with.
    const GameSession thiefs = NewSession(client_, thief);
    // One more than the issued seed always differs from it, even at the largest value, where the
    // unsigned sum wraps to 0.
    const std::uint32_t never = played.session.seed + 1;
    std::string forged = played.session.token;
    // The seed's last digit changed: the signature no longer holds.
    const std::size_t seedEnd = forged.find('.', forged.find('.', 3) + 1);
    // The search for the first dot starts at index 3, past the "s1." prefix, and the next dot ends
    // the seed. In "s1.1.2.3.abc" the dots found are at 4 and 6, so index 5 is changed, from '2'
    // to '1'. Picking '2' when the digit is already '1' makes sure that something changes.
    forged[seedEnd - 1] = forged[seedEnd - 1] == '1' ? '2' : '1';
    // The whole signature counts, to its last character.
    std::string resigned = played.session.token;
    resigned.back() = resigned.back() == 'a' ? 'b' : 'a';
    // Each case is one edit to an otherwise valid body, the player who sends it, and the status
    // and a piece of the error text expected back. The edits capture locals by reference, so the
    // table must not outlive this test.
    struct Case {
        const char* what;
        const Player* sender;
        std::function<void(Json&)> edit;
        int status;
        const char* errorHas;
    };
    // The statuses follow a rule: 403 when the session itself is not genuine or is not the
    // sender's, 400 when the body is malformed or does not agree with a session that is good.
    const Case cases[] = {
        {"no session", &player, [](Json& body) { body.erase("session"); }, 400, "session"},
        {"a session the server never issued", &player,
         [](Json& body) { body["session"] = "s1.1.2.3.abc"; }, 403, "session"},
        {"its session's seed forged", &player, [&](Json& body) { body["session"] = forged; }, 403,
         "session"},
        {"its session's signature wrong in its last character", &player,
         [&](Json& body) { body["session"] = resigned; }, 403, "session"},
        {"a stolen run, sent whole", &thief, [](Json&) {}, 403, "session"},
        {"a stolen replay on the thief's own session", &thief,
         [&](Json& body) { body["session"] = thiefs.token; }, 400, "seed"},
        {"a seed the server never issued, replay and all", &player,
         [&](Json& body) {
             // Body, seed line and game line are all moved to the same seed, so the run agrees
             // with itself and only the comparison with the session can turn it down. The next two
             // cases change one of the replay's two places each, to reach the checks inside the
             // replay.
             body["seed"] = never;
             body["replay"] = Pack(OnSeed(run.replay, run.seed, never, true, true));
         },
         400, "session's"},
        {"the replay's seed line another", &player,
         [&](Json& body) {
             body["replay"] = Pack(OnSeed(run.replay, run.seed, never, true, false));
         },
         400, "seed"},
        {"its game started on another seed", &player,
         [&](Json& body) {
             body["replay"] = Pack(OnSeed(run.replay, run.seed, never, false, true));
         },
         400, "game starts on seed"},
        {"two games", &player, [](Json& body) { body["games"] = 2; }, 400, "games"},
        {"no game", &player, [](Json& body) { body["games"] = 0; }, 400, "games"},
        {"games as a string", &player, [](Json& body) { body["games"] = "1"; }, 400, "games"},
        {"a line that does not parse", &player,
         [&](Json& body) {
             // The seed line is right, so the refusal has to come from the second line, whose
             // "jump" is no event of the format.
             body["replay"] = Pack("seed " + std::to_string(run.seed) + "\n12 jump 1 2\n");
         },
         400, "does not parse"},
        {"autoplay not a flag", &player, [](Json& body) { body["autoplay"] = "yes"; }, 400,
         "autoplay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that one edit does not carry over into the next.
        Json body = RunBody(played);
        c.edit(body);
        const Reply reply = PostRun(*c.sender, body);
        EXPECT_EQ(reply.status, c.status) << reply.body.dump();
        EXPECT_NE(reply.body.value("error", "").find(c.errorHas), std::string::npos)
            << reply.body.dump();
    }
    // Nothing was kept: the game itself is still the player's to send.
    const Reply posted = PostRun(player, RunBody(played));
    // A 202 is the proof: had any case above stored a run or bound the session to a replay, this
    // would be answered with 200 or 409.
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    EXPECT_EQ(WaitForVerdict(client_, player, posted.body["run"])["status"], "accepted");
}

TEST_F(ServerTest, ASessionGivesOneRunAndAReformattedReplayIsThatRun) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    const Reply first = PostRun(player, RunBody(played));
    ASSERT_EQ(first.status, 202) << first.body.dump();
    EXPECT_EQ(WaitForVerdict(client_, player, first.body["run"])["status"], "accepted");

    // Line ends and blank lines make no other replay.
    Json reformatted = RunBody(played);
    reformatted["replay"] = Pack(Reformatted(played.run.replay));
    const Reply again = PostRun(player, reformatted);
    // The bytes sent differ from the first replay's, yet the answer is the known run with its
    // verdict. Replays must therefore be compared by their events and not by their text.
    EXPECT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["run"], first.body["run"]);
    EXPECT_EQ(again.body["status"], "accepted");

    // Another game on the same session, even one event apart, is refused.
    Json other = RunBody(played);
    other["replay"] = Pack(WithOneEventEdited(played.run.replay));
    const Reply second = PostRun(player, other);
    // The conflict is reported in the answer to the POST. It does not depend on what the edited
    // game would score, only on the session already having another replay.
    EXPECT_EQ(second.status, 409) << second.body.dump();
    EXPECT_NE(second.body.value("error", "").find("another replay"), std::string::npos)
        << second.body.dump();

    const Reply board = Call(client_, "GET", "/v1/leaderboard?limit=100", player.Auth());
    EXPECT_EQ(RankedEntries(board, player), 1);
}

TEST_F(ServerTest, AutoplayRunsRankOnTheirOwnBoardOnly) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    Json body = RunBody(played);
    // The recording and the score stay the same; this flag in the body alone decides which board
    // the run goes to.
    body["autoplay"] = true;
    const Reply posted = PostRun(player, body);
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    EXPECT_EQ(WaitForVerdict(client_, player, posted.body["run"])["status"], "accepted");

    const Reply players = Call(client_, "GET", "/v1/leaderboard?limit=100", player.Auth());
    ASSERT_EQ(players.status, 200);
    EXPECT_EQ(RankedEntries(players, player), 0);
    // The player's own standing belongs to the board asked for: null here, while the autoplay
    // board below shows the run as the player's best.
    EXPECT_TRUE(players.body["you"].is_null());
    const Reply named =
        Call(client_, "GET", "/v1/leaderboard?limit=100&board=players", player.Auth());
    // Leaving out the board parameter means the players' board, so both answers must be equal as a
    // whole.
    EXPECT_EQ(named.body, players.body);
    const Reply autoplay =
        Call(client_, "GET", "/v1/leaderboard?limit=100&board=autoplay", player.Auth());
    ASSERT_EQ(autoplay.status, 200);
    EXPECT_EQ(RankedEntries(autoplay, player), 1);
    EXPECT_EQ(autoplay.body["you"]["best"], played.run.score);
    EXPECT_EQ(Call(client_, "GET", "/v1/leaderboard?board=mine", player.Auth()).status, 400);
}

TEST_F(ServerTest, RefusesBadAuthentication) {
    const Player player = NewPlayer(client_);
    const Player other = NewPlayer(client_);
    std::string wrongSecret = player.secret;
    // The replacement always differs from what was there and keeps the length, so the secret is
    // wrong in its value and not in its form.
    wrongSecret[0] = wrongSecret[0] == 'a' ? 'b' : 'a';
    // The whole secret counts, to its last character.
    std::string wrongAtTheEnd = player.secret;
    wrongAtTheEnd.back() = wrongAtTheEnd.back() == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string header;
    };
    // The cases go from no header at all to one that is well formed but wrong. The unknown
    // player's id has the right form, 32 hex digits, while the last case has an id that is not
    // hex.
    const Case cases[] = {
        {"none", ""},
        {"not Bearer", "Basic " + player.id + ":" + player.secret},
        {"no secret", "Bearer " + player.id},
        {"wrong secret", "Bearer " + player.id + ":" + wrongSecret},
        {"a secret wrong in its last character", "Bearer " + player.id + ":" + wrongAtTheEnd},
        {"short secret", "Bearer " + player.id + ":" + player.secret.substr(0, 10)},
        {"unknown player", "Bearer " + std::string(32, 'f') + ":" + player.secret},
        {"id not hex", "Bearer ../../etc:" + player.secret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = Call(client_, "GET", "/v1/leaderboard", c.header);
        // A wrong secret and an unknown player get the same status, so the status does not tell a
        // caller whether an id exists.
        EXPECT_EQ(reply.status, 401);
        EXPECT_TRUE(reply.body.contains("error"));
    }
    // Right credentials, someone else's things.
    EXPECT_EQ(Call(client_, "PUT", "/v1/players/" + other.id + "/name", player.Auth(),
                   R"({"name": "Mallory"})")
                  .status,
              403);
    // The other player's run does exist. Asking for it gives 404 and not the 403 of the rename
    // above, so the answer does not reveal that the id is in use.
    const Reply posted = PostRun(other, RunBody(PlaySession(client_, other)));
    ASSERT_EQ(posted.status, 202);
    EXPECT_EQ(
        Call(client_, "GET", "/v1/runs/" + posted.body["run"].get<std::string>(), player.Auth())
            .status,
        404);
}

TEST_F(ServerTest, NameRules) {
    const Player player = NewPlayer(client_);
    struct Case {
        std::string name;
        int status;
    };
    // The limit is 20 characters and not bytes: the two "Twenty" names have 20 and 21, and the
    // multi-byte name has 9 characters in 14 bytes. The NUL case needs its explicit length, since
    // a string made from the bare literal would end at the NUL. The last byte cases are invalid
    // UTF-8: a stray 0xff, '/' encoded in two bytes, and an encoded surrogate.
    const Case cases[] = {
        {"A", 200},
        {"Twenty characters ok", 200},
        {"Twenty-one characters", 400},
        {"\xc3\x89lodie \xe6\x9d\xb1\xe4\xba\xac", 200},  // multi-byte, counted as characters
        {std::string(20, 'x') + "\xc3\xa9", 400},
        {"", 400},
        {"tab\there", 400},
        {"new\nline", 400},
        {std::string("nul\0x", 5), 400},
        {"del\x7f", 400},
        {"c1 \xc2\x85", 400},  // NEL
        {"bad \xff utf8", 400},
        {"overlong \xc0\xaf", 400},
        {"surrogate \xed\xa0\x80", 400},
        {" leading", 400},
        {"trailing ", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        // The body is built by hand: the library would refuse to write invalid UTF-8.
        std::string escaped;
        for (const char ch : c.name) {
            char hex[8];
            if (static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '\\') {
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(ch));
                escaped += hex;
            } else {
                escaped += ch;
            }
        }
        const Reply reply = Call(client_, "PUT", "/v1/players/" + player.id + "/name",
                                 player.Auth(), "{\"name\": \"" + escaped + "\"}");
        // dump() throws on invalid UTF-8 unless told to replace it, and a reply might echo part of
        // the name.
        EXPECT_EQ(reply.status, c.status)
            << reply.body.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (c.status == 400) {
            EXPECT_TRUE(reply.body.contains("error"));
        }
    }
}

TEST_F(ServerTest, HostileAndLookAlikeNamesAreRefused) {
    const Player owner = NewPlayer(client_);
    const Player player = NewPlayer(client_);
    const auto name = [&](const Player& who, const std::string& text) {
        return Call(client_, "PUT", "/v1/players/" + who.id + "/name", who.Auth(),
                    Json{{"name", text}}.dump());
    };
    // Unique per test program run: the suite's server outlives this test.
    const std::string taken = "Ada Lovelace " + owner.id.substr(0, 6);
    // "Ada Lovelace " is 13 characters and the six from the id make 19, within the limit of 20.
    // The case below with a doubled space then has exactly 20, so it is turned down for being
    // taken and not for its length.
    ASSERT_EQ(name(owner, taken).status, 200);
    struct Case {
        const char* what;
        std::string name;
        int status;
        const char* errorHas;
    };
    const Case cases[] = {
        {"an exact copy", taken, 409, "is taken"},
        {"another case", "ADA LOVELACE " + owner.id.substr(0, 6), 409, "is taken"},
        {"full-width letters", "\uff21\uff44\uff41 Lovelace " + owner.id.substr(0, 6), 409,
         "is taken"},
        {"two spaces for one", "Ada  Lovelace " + owner.id.substr(0, 6), 409, "is taken"},
        {"a Cyrillic a among Latin letters", "\u0410da Lovelace", 400, "mixes scripts"},
        {"a right-to-left override", "Ada\u202eevil", 400, "format character"},
        {"a zero-width space", "Ad\u200ba", 400, "format character"},
        {"a zero-width joiner alone", "\u200d", 400, "format character"},
        {"a private-use character", "Ada\ue000", 400, "private-use"},
        {"marks only", "\u0301\u0300", 400, "only marks"},
        {"marks stacked high", "Z\u0300\u0301\u0302\u0303\u0304algo", 400, "more than 4 marks"},
        {"the Hangul filler", "\u3164", 400, "invisible"},
        {"a line separator", "Ada\u2028Lovelace", 400, "separator"},
        {"an ideographic space at the end", "Ada\u3000", 400, "start or end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = name(player, c.name);
        EXPECT_EQ(reply.status, c.status) << reply.body.dump();
        EXPECT_NE(reply.body.value("error", "").find(c.errorHas), std::string::npos)
            << reply.body.dump();
    }
    // A name typed decomposed is kept composed, and is then taken in either form.
    const std::string zoe = "Zoe\u0308 " + player.id.substr(0, 6);
    // "e" followed by U+0308 is the decomposed spelling of U+00EB. The name returned is the single
    // character, and the owner's try at that form below must then collide with it.
    const Reply composed = name(player, zoe);
    ASSERT_EQ(composed.status, 200) << composed.body.dump();
    EXPECT_EQ(composed.body["name"], "Zo\u00eb " + player.id.substr(0, 6));
    EXPECT_EQ(name(owner, "Zo\u00eb " + player.id.substr(0, 6)).status, 409);
    // A player may rename themself to a look-alike of their own name.
    EXPECT_EQ(name(player, "ZO\u00cb " + player.id.substr(0, 6)).status, 200);
}

TEST_F(ServerTest, LimitsAreAnsweredClearlyAndTheServerStaysUp) {
    const Player player = NewPlayer(client_);
    const SessionRun played = PlaySession(client_, player);
    struct Case {
        const char* what;
        std::string replay;
        int status;
        const char* errorHas;
    };
    // The first replay inflates to 64 MiB but packs small enough to pass the 4 MiB limit on
    // bodies, so it has to be stopped while inflating. The second ends on frame 432001, one past
    // the limit. The third is not base64 at all, and the fourth is base64 whose bytes are no zlib
    // stream.
    const Case cases[] = {
        {"a zip bomb", Pack(std::string(64 * 1024 * 1024, '0')), 413, "inflates"},
        {"too many frames", Pack("seed 7\n1 down 1 1\n432001 up 1 1\n"), 413, "432000 frames"},
        {"not base64", "***", 400, "base64"},
        {"not zlib", "aGVsbG8=", 400, "zlib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json body = RunBody(played);
        body["replay"] = c.replay;
        const Reply reply = PostRun(player, body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_NE(reply.body.value("error", "").find(c.errorHas), std::string::npos)
            << reply.body.dump();
    }
    // A body announced over 4 MiB is refused as soon as the headers are in, unread.
    const std::string oversized =
        RawExchange(server_->Port(),
                    "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + player.Auth() +
                        "\r\nContent-Type: application/json\r\n"
                        "Content-Length: 5000000\r\n\r\n{");
    // 5000000 is more than 4 MiB, which is 4194304, and just one byte of the body is ever sent. A
    // server that waited for the rest would leave the answer empty until the read timed out.
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(oversized.rfind("HTTP/1.1 413", 0), 0u) << oversized;
    EXPECT_NE(oversized.find("larger than 4 MiB"), std::string::npos) << oversized;
    httplib::Headers gzip{{"Authorization", player.Auth()}, {"Content-Encoding", "gzip"}};
    // "xx" is not gzip either, so the header alone has to bring the 415, before anything tries to
    // decode the body.
    const auto compressed = client_.Post("/v1/runs", gzip, "xx", "application/json");
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->status, 415);
    // An empty body, JSON that is no object, an object whose version is a number, and text that is
    // no JSON each have to end in a 400 with an error text.
    for (const std::string bad : {"", "[]", "{\"version\": 1}", "not json"}) {
        const Reply reply = Call(client_, "POST", "/v1/runs", player.Auth(), bad);
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_TRUE(reply.body.contains("error")) << bad;
    }
    // Checked last, after all the bad input: the process must still run and also still answer an
    // ordinary request.
    EXPECT_TRUE(server_->Alive());
    EXPECT_EQ(Call(client_, "GET", "/v1/leaderboard", player.Auth()).status, 200);
}

TEST_F(ServerTest, PagesOnAnotherOriginMayCallIt) {
    const Player player = NewPlayer(client_);
    // What a browser sends before an authenticated JSON call: no credentials of its own.
    const httplib::Headers preflight{
        {"Origin", "http://127.0.0.1:8080"},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", "authorization,content-type"}};
    for (const std::string& path : std::vector<std::string>{
             "/v1/runs", "/v1/players/" + player.id + "/name", "/v1/leaderboard"}) {
        SCOPED_TRACE(path);
        // No Authorization header goes along, because browsers leave it out of a preflight. The
        // server must answer before it checks credentials, even on paths that need them.
        const auto answer = client_.Options(path, preflight);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 204);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"),
                  "GET, POST, PUT, OPTIONS");
        // Authorization has to be named here: in the browsers' rules a wildcard does not cover it,
        // and without it a page could not send the player's credentials.
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Headers"),
                  "Authorization, Content-Type");
        EXPECT_EQ(answer->get_header_value("Access-Control-Max-Age"), "600");
        EXPECT_TRUE(answer->body.empty());
    }

    // The answers themselves, refusals included, may be read by the page.
    struct Case {
        const char* what;
        std::string path;
        std::string auth;
        int status;
    };
    const Case cases[] = {
        {"an authenticated read", "/v1/leaderboard", player.Auth(), 200},
        {"no credentials", "/v1/leaderboard", "", 401},
        {"an unknown path", "/v1/nowhere", player.Auth(), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers{{"Origin", "http://127.0.0.1:8080"}};
        if (!c.auth.empty()) headers.emplace("Authorization", c.auth);
        const auto answer = client_.Get(c.path, headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
        // Retry-After is not among the headers a page may read by default, so without this a page
        // could not learn how long to wait after a 429.
        EXPECT_EQ(answer->get_header_value("Access-Control-Expose-Headers"), "Retry-After");
    }
    // No credentials are sent, and still 413 is expected and not 401, so the size is judged first.
    // This early refusal must carry the cross-origin header too, or a page would see a failed
    // request instead of the status.
    const std::string oversized =
        RawExchange(server_->Port(),
                    "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                    "Content-Length: 5000000\r\n\r\n");
    EXPECT_EQ(oversized.rfind("HTTP/1.1 413", 0), 0u) << oversized;
    EXPECT_NE(oversized.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << oversized;
}

TEST(ServerRateLimitTest, TooManyRequestsAreTurnedAwayWithRetryAfter) {
    // The first number of a limit is how many requests the bucket holds; the second is a refill
    // too slow to matter here, which is what lets the test count exact requests.
    ServerProcess server({"--rate-limit", "7/0.01", "--run-limit", "2/0.01"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    const std::vector<SessionRun> played = PlaySessions(client, {player, player});
    std::vector<int> runStatuses;
    // The runs sent are 0, 1 and 0 again. The third is a repeat that would otherwise be answered
    // as a known run, so its 429 shows that the run limit is applied to repeats as well.
    for (int i = 0; i < 3; ++i)
        runStatuses.push_back(
            Call(client, "POST", "/v1/runs", player.Auth(), RunBody(played[i % 2]).dump()).status);
    EXPECT_EQ(runStatuses, (std::vector<int>{202, 202, 429}));
    // The address's bucket held 7: one player, two sessions and three runs took six.
    EXPECT_EQ(Call(client, "GET", "/v1/leaderboard", player.Auth()).status, 200);
    // The eighth request from this address, one more than its bucket held. The test arguments put
    // the sign-up limit far out of reach, so this 429 comes from the request limit.
    const Reply limited = Call(client, "POST", "/v1/players");
    EXPECT_EQ(limited.status, 429);
    // atoi gives 0 for a missing or non-numeric header, so this checks both that the header is
    // there and that it asks for at least a second.
    EXPECT_GE(std::atoi(limited.retryAfter.c_str()), 1);
    EXPECT_TRUE(limited.body.contains("error"));
    // Preflights count against the address too, so they cannot flood.
    const auto preflight = client.Options("/v1/runs");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 429);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(server.Alive());
}

// A figure from /proc/PID/status, in kB.
long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // A line looks like "VmRSS:    1234 kB". The colon in the comparison keeps a field from
    // matching a longer name that begins the same way, and atol skips the blanks and stops before
    // the unit. The result is -1 when the field or the process is not there.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Counts the descriptors the process holds by listing its folder under /proc, sockets included.
// The process must still be running, since the iterator throws when the folder is gone.
std::size_t OpenFiles(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// `count` connections to the port that never send a byte; connecting is not waited for.
std::vector<int> IdleConnections(int port, int count) {
    // The caller owns these descriptors and has to close them; until then the connections stay
    // open on this side.
    std::vector<int> fds;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // On a non-blocking socket connect returns at once with the handshake still under way. The
        // result is not looked at, because a server may well turn some of these away.
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fds.push_back(fd);
    }
    return fds;
}

TEST(ServerConnectionsTest, AFloodOfIdleConnectionsIsHeldOffAndTimesOut) {
    constexpr int kPerAddress = 16;
    ServerProcess server({"--http-threads", "4", "--connections-per-address",
                          std::to_string(kPerAddress), "--header-seconds", "1"});
    httplib::Client client = server.Client();
    ASSERT_EQ(Call(client, "POST", "/v1/players").status, 201);
    // Both baselines are taken after a first request has been answered, so what the server sets up
    // to serve one is not counted against the flood.
    const long memoryBefore = StatusKb(server.Pid(), "VmRSS");
    const std::size_t filesBefore = OpenFiles(server.Pid());

    std::vector<int> idle = IdleConnections(server.Port(), 200);
    // Long enough for the server to accept the flood, yet well under the one second it gives a
    // connection to send its headers, so the connections it holds are still open when they are
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The address's own up to its cap (and a little slack): the rest are closed at once.
    EXPECT_LE(OpenFiles(server.Pid()), filesBefore + kPerAddress + 3);
    // StatusKb answers in kB, so the bound is 16 MiB of growth for 200 connections.
    EXPECT_LT(StatusKb(server.Pid(), "VmRSS") - memoryBefore, 16 * 1024);

    // As the idle ones time out, the server gets to a real request.
    const auto start = std::chrono::steady_clock::now();
    Reply answered;
    // Status 0 means no answer: this client shares its address with the idle connections, so it
    // may be turned away while they fill the cap. Any answer at all ends the loop, and 30 s bounds
    // the wait.
    while (answered.status == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        answered = Call(client, "POST", "/v1/players");
    EXPECT_EQ(answered.status, 201);
    for (const int fd : idle)
        close(fd);

    // Stopping with a flood held is prompt.
    idle = IdleConnections(server.Port(), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The second flood is still open at this point, so the stop must not wait for those
    // connections to finish.
    EXPECT_TRUE(server.StopsWithin(3));
    for (const int fd : idle)
        close(fd);
}

TEST(ServerStorageTest, RunsAndNamesOutliveARestart) {
    testing_support::TempDir dir;
    // The test never creates the "kept" folder, so the first server has to make it. The temporary
    // folder is declared before both servers and so outlives them.
    const std::string db = (dir.Path() / "kept").string();
    Player player;
    std::string runId;
    {
        // The braces end this server's life before the second one opens the same file, so whatever
        // the second knows was read from disk.
        ServerProcess first({"--database", "sqlite:" + db + "/board.sqlite3"});
        httplib::Client client = first.Client();
        player = NewPlayer(client);
        Call(client, "PUT", "/v1/players/" + player.id + "/name", player.Auth(),
             R"({"name": "Kept"})");
        const Reply posted = Call(client, "POST", "/v1/runs", player.Auth(),
                                  RunBody(PlaySession(client, player)).dump());
        runId = posted.body.value("run", "");
        // The verdict is awaited before the server goes down, so that an accepted run, and not a
        // pending one, is what has to survive.
        EXPECT_EQ(WaitForVerdict(client, player, runId)["status"], "accepted");
    }
    ServerProcess second({"--database", "sqlite:" + db + "/board.sqlite3"});
    httplib::Client client = second.Client();
    const Reply board = Call(client, "GET", "/v1/leaderboard", player.Auth());
    ASSERT_EQ(board.status, 200);
    ASSERT_EQ(board.body["entries"].size(), 1u);
    EXPECT_EQ(board.body["entries"][0]["name"], "Kept");
    EXPECT_EQ(board.body["you"]["rank"], 1);
    // Reading the run takes the player's credentials, so this also shows that the account itself
    // outlived the restart.
    EXPECT_EQ(Call(client, "GET", "/v1/runs/" + runId, player.Auth()).body["status"], "accepted");
}

TEST(ServerStorageTest, NamesGivenBeforeKeysAreKeyedAtStart) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "board.sqlite3";
    {
        // Named as stores of the first schema kept them: with no key.
        auto store = server::OpenSqliteStorage(file);
        // Written straight to the store, past the server's own check, which is how two names that
        // differ only in case can both exist. The store is closed at the end of this block, before
        // the server opens the file.
        for (int n = 1; n <= 2; ++n) {
            server::PlayerRecord player = StoredPlayer(n);
            player.name = n == 1 ? "Old Timer" : "OLD TIMER";
            store->CreatePlayer(player);
        }
    }
    ServerProcess server({"--database", "sqlite:" + file.string()});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    // Another spelling of both old names. It can be refused only if a key was worked out for a
    // name that was stored without one.
    const Reply lookAlike = Call(client, "PUT", "/v1/players/" + player.id + "/name", player.Auth(),
                                 R"({"name": "old timer"})");
    EXPECT_EQ(lookAlike.status, 409) << lookAlike.body.dump();
    // The second old name that looks like the first is kept as it was.
    auto store = server::OpenSqliteStorage(file);
    // StoredPlayer gives the same id for the same number, so calling it again is enough to find
    // the record made above.
    EXPECT_EQ(store->FindPlayer(StoredPlayer(2).id)->name, "OLD TIMER");
}

// The empty second argument drops kTestServerArgs, whose limit of 1000000 sign-ups would hide the
// default tested here. The request limit is raised instead, so that a 429 can come only from the
// sign-up limit.
TEST(ServerSignUpTest, SignUpsPastTheAddressLimitAreTurnedAway) {
    // The limit a real server has, with nothing else in the way.
    ServerProcess server({"--rate-limit", "1000/1000"}, {});
    httplib::Client client = server.Client();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Call(client, "POST", "/v1/players").status, 201) << i;
    // The sixth sign-up, one over the limit. At five an hour a place comes free every 3600 / 5 =
    // 720 s; asking for at least 600 leaves 120 s for the time the first five took.
    const Reply limited = Call(client, "POST", "/v1/players");
    EXPECT_EQ(limited.status, 429);
    // Five an hour: the next one in a twelfth of an hour.
    EXPECT_GE(std::atoi(limited.retryAfter.c_str()), 600) << limited.retryAfter;
    EXPECT_NE(limited.body.value("error", "").find("sign-ups"), std::string::npos);
}

TEST(ServerSessionTest, ARunSoonerThanItsPlayTimeOrPastItsSessionIsRefused) {
    // No backdating: sessions are issued when asked for, as on a real board.
    ServerProcess server({"--test-backdate-sessions", "0"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    // The autoplayer plays headless and much faster than real time, so with no backdating the run
    // arrives before its game could have been played.
    const SessionRun played = PlaySession(client, player);
    const Reply soon = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(played).dump());
    EXPECT_EQ(soon.status, 422) << soon.body.dump();
    EXPECT_NE(soon.body.value("error", "").find("sooner"), std::string::npos) << soon.body.dump();
    const Reply run = Call(client, "GET", "/v1/leaderboard", player.Auth());
    // The early run must leave no trace on the board either.
    EXPECT_TRUE(run.body["you"].is_null());

    // Issued eight days ago: a week has gone by.
    ServerProcess late({"--test-backdate-sessions", std::to_string(8 * 24 * 3600)});
    httplib::Client lateClient = late.Client();
    const Player latePlayer = NewPlayer(lateClient);
    // This session counts as issued 691200 s ago, past the 604800 s of a week. That is also far
    // more than the game's play time, so the refusal must be about expiry and not about coming too
    // soon.
    const SessionRun old = PlaySession(lateClient, latePlayer);
    const Reply expired =
        Call(lateClient, "POST", "/v1/runs", latePlayer.Auth(), RunBody(old).dump());
    EXPECT_EQ(expired.status, 422) << expired.body.dump();
    EXPECT_NE(expired.body.value("error", "").find("expired"), std::string::npos)
        << expired.body.dump();
}

TEST(ServerSessionTest, SessionsAreSignedAlikeByServersOnOneStore) {
    testing_support::TempDir dir;
    const std::string db = "sqlite:" + (dir.Path() / "shared.sqlite3").string();
    // Both servers run at the same time on one database file, which a player and a session made
    // through the first must reach the second by.
    ServerProcess first({"--database", db});
    ServerProcess second({"--database", db});
    httplib::Client a = first.Client();
    httplib::Client b = second.Client();
    const Player player = NewPlayer(a);
    const Reply issued = Call(a, "POST", "/v1/sessions", player.Auth());
    ASSERT_EQ(issued.status, 201);
    const std::string token = issued.body["session"];
    // The token has to stay within 128 characters, and the next check keeps it to letters, digits,
    // dot, underscore and hyphen, so it needs no escaping in JSON.
    EXPECT_LE(token.size(), 128u);
    EXPECT_EQ(token.find_first_not_of(
                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._-"),
              std::string::npos)
        << token;
    // Both times are in milliseconds, so a week is 604800000.
    EXPECT_EQ(
        issued.body["expires"].get<std::int64_t>() - issued.body["issued"].get<std::int64_t>(),
        7LL * 24 * 3600 * 1000);
    // The other server takes the run on it.
    const RecordedRun& run = RecordAutoplay(issued.body["seed"].get<std::uint32_t>());
    // A 202 from the second server means that it knows the player and accepts a signature made by
    // the first, so the signing key cannot be one that each process makes up for itself.
    const Reply posted = Call(b, "POST", "/v1/runs", player.Auth(), RunBody(run, token).dump());
    EXPECT_EQ(posted.status, 202) << posted.body.dump();
}

TEST(ServerAddressTest, AddressesAreKeptTruncated) {
    struct Case {
        const char* address;
        const char* kept;
    };
    // IPv4 keeps its first 24 bits and IPv6 its first 48, three groups: "2001:db8:abcd:1234::1"
    // loses everything after "abcd". An IPv4 address mapped into IPv6 is cut as IPv4; cut as IPv6,
    // it would lose its whole IPv4 part. Text that is no address gives an empty string.
    const Case cases[] = {
        {"192.0.2.77", "192.0.2.0/24"},
        {"127.0.0.1", "127.0.0.0/24"},
        {"2001:db8:abcd:1234::1", "2001:db8:abcd::/48"},
        {"::ffff:198.51.100.9", "198.51.100.0/24"},
        {"::1", "::/48"},
        {"not an address", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server::TruncatedAddress(c.address), c.kept) << c.address;
}

TEST(ServerAddressTest, AddressesOlderThanThirtyDaysAreForgottenAtStart) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "board.sqlite3";
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t day = 24LL * 3600 * 1000;
    {
        auto store = server::OpenSqliteStorage(file);
        for (int n = 1; n <= 2; ++n) {
            server::PlayerRecord player = StoredPlayer(n);
            player.address = "192.0.2.0/24";
            // One record lies a day past the thirty and one a day short of them, so the few
            // seconds the test takes cannot move either across the line.
            player.createdMs = now - (n == 1 ? 31 : 29) * day;
            store->CreatePlayer(player);
            server::RunRecord run = StoredRun(RecordAutoplay(7), player.id, n);
            // StoredRun makes a pending run. Marked as refused it already has its verdict, so the
            // server has nothing to verify and only the address is at stake.
            run.status = server::RunStatus::Refused;
            run.address = player.address;
            run.createdMs = player.createdMs;
            ASSERT_TRUE(store->AddRun(run).created);
        }
    }
    ServerProcess server({"--database", "sqlite:" + file.string()});
    auto store = server::OpenSqliteStorage(file);
    // The server may answer requests before it has cleared old addresses, so the store is polled
    // for up to 10 s instead of being read once. The file is read through a second handle while
    // the server has it open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!store->FindPlayer(StoredPlayer(1).id)->address.empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(store->FindPlayer(StoredPlayer(1).id)->address, "");
    // The record is built only for its id, which must come out the same with an empty player, and
    // RecordAutoplay keeps the game of a seed once it has been played.
    EXPECT_EQ(store->FindRun(StoredRun(RecordAutoplay(7), "", 1).id)->address, "");
    EXPECT_EQ(store->FindPlayer(StoredPlayer(2).id)->address, "192.0.2.0/24");
    EXPECT_EQ(store->FindRun(StoredRun(RecordAutoplay(7), "", 2).id)->address, "192.0.2.0/24");
}

TEST(ServerAdminTest, AdministratorsListRemoveReverifyAndBan) {
    ServerProcess server({"--rate-limit", "1000/1000"});
    httplib::Client client = server.Client();
    // The admin command is a separate process that works on the folder of the running server, so
    // each change below must take effect without a restart.
    const std::string dataDir = server.DataDir().string();
    const Player ada = NewPlayer(client);
    const Player bob = NewPlayer(client);
    ASSERT_EQ(
        Call(client, "PUT", "/v1/players/" + ada.id + "/name", ada.Auth(), R"({"name": "Ada"})")
            .status,
        200);
    const std::vector<SessionRun> played = PlaySessions(client, {ada, bob});
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const Player& who = i == 0 ? ada : bob;
        const Reply posted =
            Call(client, "POST", "/v1/runs", who.Auth(), RunBody(played[i]).dump());
        ASSERT_EQ(posted.status, 202) << posted.body.dump();
        runs.push_back(posted.body["run"]);
        // Both runs must be settled before the commands start, since the listing is expected to
        // show them as accepted.
        ASSERT_EQ(WaitForVerdict(client, who, runs.back())["status"], "accepted");
    }

    const Ran listed = Admin({"--data-dir", dataDir, "players"});
    EXPECT_EQ(listed.status, 0);
    for (const std::string& has :
         {ada.id, bob.id, std::string("\"Ada\""), runs[0], runs[1], std::string("accepted"),
          std::string("127.0.0.0/24"), std::to_string(played[0].run.score)})
        EXPECT_NE(listed.output.find(has), std::string::npos) << has << " in\n" << listed.output;

    // Off the board, then back once verified again.
    const auto adaRanked = [&] {
        return RankedEntries(Call(client, "GET", "/v1/leaderboard?limit=100", ada.Auth()), ada);
    };
    EXPECT_EQ(Admin({"remove-runs", ada.id, "--data-dir", dataDir}).status, 0);
    EXPECT_EQ(adaRanked(), 0);
    // Removing does not delete: the run can still be found by its id, now refused, with a reason
    // that names the administrator.
    const Json removed = WaitForVerdict(client, ada, runs[0]);
    EXPECT_EQ(removed["status"], "refused");
    EXPECT_NE(removed.value("reason", "").find("administrator"), std::string::npos);
    EXPECT_EQ(Admin({"--data-dir", dataDir, "reverify", runs[0]}).status, 0);
    // WaitForVerdict returns the first answer that is not pending. The command must therefore have
    // put the run back to pending before it ended, or this would read the old refusal.
    EXPECT_EQ(WaitForVerdict(client, ada, runs[0])["status"], "accepted");
    EXPECT_EQ(adaRanked(), 1);

    // Banned: Bob is refused, his runs are off the board, and his address signs up no one.
    EXPECT_EQ(Admin({"--data-dir", dataDir, "ban", bob.id, "--days", "2"}).status, 0);
    // Bob's credentials are still right, so the answer is 403 and not the 401 of a failed sign-in.
    const Reply barred = Call(client, "GET", "/v1/leaderboard?limit=100", bob.Auth());
    EXPECT_EQ(barred.status, 403);
    // Ada has to ask, since Bob can no longer read the board. That she is served, from the same
    // address, shows that a ban of the address stops new sign-ups and not players who already
    // exist.
    EXPECT_EQ(RankedEntries(Call(client, "GET", "/v1/leaderboard?limit=100", ada.Auth()), bob), 0);
    EXPECT_EQ(Call(client, "POST", "/v1/players").status, 403);

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Exit status 2 stands for a command that is wrong in itself: no action, an unknown one, a
    // malformed id or a negative number of days. Status 1 stands for a well-formed id that is not
    // in the store.
    const Case wrong[] = {
        {{"--data-dir", dataDir}, 2},
        {{"--data-dir", dataDir, "promote", ada.id}, 2},
        {{"--data-dir", dataDir, "ban", "../../etc"}, 2},
        {{"--data-dir", dataDir, "ban", ada.id, "--days", "-1"}, 2},
        {{"--data-dir", dataDir, "reverify", std::string(32, 'f')}, 1},
        {{"--data-dir", dataDir, "remove-runs", std::string(32, 'f')}, 1},
    };
    for (const Case& c : wrong)
        EXPECT_EQ(Admin(c.args).status, c.status) << testing::PrintToString(c.args);
}

}  // namespace

namespace {
using namespace server_testing;

TEST(ServerQueueTest, AFullQueueAnswers503AndTheRunSentAgainIsVerified) {
    ServerProcess server({"--workers", "1", "--queue", "1", "--rate-limit", "1000/1000",
                          "--run-limit", "1000/1000"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    // Four different runs at once: one plays, one waits, the rest find the queue full.
    std::vector<Json> bodies;
    std::vector<Reply> replies;
    // All four games are played before the first is posted. Posting follows in one quick go, which
    // gives the single worker little time to empty its queue between two runs.
    for (const SessionRun& played : PlaySessions(client, {player, player, player, player}))
        bodies.push_back(RunBody(played));
    for (const Json& body : bodies)
        replies.push_back(Call(client, "POST", "/v1/runs", player.Auth(), body.dump()));
    int refused = -1;
    // Keeps the last run that met a full queue; which of the four that is depends on timing. It
    // stays -1 if none did, and the assertion then stops the test before the index is used.
    for (int i = 0; i < 4; ++i)
        if (replies[static_cast<std::size_t>(i)].status == 503) refused = i;
    ASSERT_GE(refused, 0) << "no run found the queue full";
    const Reply& full = replies[static_cast<std::size_t>(refused)];
    EXPECT_GE(std::atoi(full.retryAfter.c_str()), 1);
    EXPECT_TRUE(full.body.contains("error"));

    // Once the queue has room, the same run sent again is taken and verified.
    Reply again;
    // At most 100 tries 100 ms apart, about 10 s, for the worker to make room.
    for (int attempt = 0; attempt < 100; ++attempt) {
        again = Call(client, "POST", "/v1/runs", player.Auth(),
                     bodies[static_cast<std::size_t>(refused)].dump());
        if (again.status != 503) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The integer division accepts both 202 and 200. The server may by then have taken up the run
    // it turned away, as the next test shows, and a repeat of a known run is answered with 200.
    ASSERT_EQ(again.status / 100, 2) << again.body.dump();
    EXPECT_EQ(WaitForVerdict(client, player, again.body["run"])["status"], "accepted");
}

TEST(ServerQueueTest, RunsAFullQueueTurnedAwayAreVerifiedWithoutBeingSentAgain) {
    ServerProcess server({"--workers", "1", "--queue", "1", "--rate-limit", "1000/1000",
                          "--run-limit", "1000/1000"});
    httplib::Client client = server.Client();
    // A player each: a 503 names no run, but the player's standing shows it once ranked.
    std::vector<Player> players;
    // Six players with one run each, against one worker and a queue of one, so that several runs
    // meet a full queue.
    for (int i = 0; i < 6; ++i)
        players.push_back(NewPlayer(client));
    const std::vector<SessionRun> played = PlaySessions(client, players);
    int turnedAway = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const Reply posted =
            Call(client, "POST", "/v1/runs", players[i].Auth(), RunBody(played[i]).dump());
        EXPECT_TRUE(posted.status == 202 || posted.status == 503) << posted.body.dump();
        turnedAway += posted.status == 503;
    }
    // With two or more turned away, and a queue that holds one, the server has to go back for such
    // runs more than once.
    ASSERT_GE(turnedAway, 2) << "the queue never filled";

    // One deadline for all six players, not 30 s for each. The runs are not sent again in this
    // loop; it only reads standings.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t i = 0; i < players.size(); ++i) {
        const Player& player = players[i];
        Reply board;
        while (std::chrono::steady_clock::now() < deadline) {
            board = Call(client, "GET", "/v1/leaderboard", player.Auth());
            // "you" stays null until a run of the player has been accepted, so a value here means
            // that the run was verified, whether it was first answered with 202 or with 503.
            if (board.status == 200 && !board.body["you"].is_null()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(board.body["you"].value("best", -1), played[i].run.score) << board.body.dump();
    }
}

}  // namespace
