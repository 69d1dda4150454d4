/*
 * Exercises sign-in, score reporting and the leaderboard screen through the GamesPlatform
 * singleton and, outside Emscripten builds, the online client against a local HTTP server.
 * Completions arrive at a later frame, so the tests first check that nothing came, run a frame,
 * then check the result. The screen is judged by the texts collected from its scene objects, so a
 * text's position in that list matters. In the online tests the server runs on its own thread and
 * the tests poll for its effects with a limit. The platform is handed a pointer to a client the
 * test owns, so that pointer is cleared before the client is destroyed.
 */
#include "sdk/games/GamesPlatform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/Text.h"
#include "sdk/games/LeaderboardFile.h"
#include "sdk/games/LeaderboardScreen.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

#ifndef __EMSCRIPTEN__
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "sdk/games/OnlineClient.h"
#endif

using engine::LogCapture;
using engine::LogLevel;
using engine::SceneObject;
using sdk::games::GamesPlatform;
using sdk::games::LeaderboardFile;
using sdk::games::LeaderboardScreen;
using sdk::games::SignInStatus;
using testing::ElementsAre;

namespace {

// Has to be an identifier the platform accepts: a score for a name with spaces or a newline is
// rejected, as one test below shows.
constexpr const char* kBoard = "DropElevenScore001";

class Games : public testing_support::EngineFixture {
protected:
    // The platform is a singleton that outlives each test, so whatever an earlier test left in it
    // is dropped before the new scene is loaded.
    Games() {
        GamesPlatform::Instance().Reset();
        GetEngine().LoadScene([](engine::Scene&) {});
        RunFrames(1);
    }
    // Runs before the base fixture's destructor, so the platform lets go of its state while the
    // engine still exists.
    ~Games() override { GamesPlatform::Instance().Reset(); }

    GamesPlatform& Platform() { return GamesPlatform::Instance(); }
    // Press and release get a frame each, so the input is seen as down in one frame and up in a
    // later one.
    void Tap(engine::Vector2 at) {
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
    // The texts of the open leaderboard screen, in hierarchy order.
    std::vector<std::string> ScreenTexts() {
        std::vector<std::string> texts;
        // The screen must be open: Current() is null when it is not, and it is dereferenced here
        // unchecked.
        Collect(*LeaderboardScreen::Current(), texts);
        return texts;
    }
    // Visits depth first, an object's own text before those of its children, and children in their
    // order. The fixed indices used by the tests, such as 1 for the line naming the source, rest
    // on this.
    void Collect(SceneObject& object, std::vector<std::string>& texts) {
        if (auto* text = object.GetComponent<engine::Text>()) texts.push_back(text->text);
        for (SceneObject* child : object.Children())
            Collect(*child, texts);
    }
};

struct SignInCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ between cases.
    const char* what;
    SignInStatus result;
    bool authenticated;
};
class GamesSignIn : public Games, public testing::WithParamInterface<SignInCase> {};

TEST_P(GamesSignIn, TheStatusArrivesOnceAtTheNextFrame) {
    // Set before Authenticate, so the request made below ends with this case's outcome.
    Platform().SetSignInResult(GetParam().result);
    std::vector<SignInStatus> received;
    Platform().Authenticate([&](SignInStatus status) { received.push_back(status); });
    EXPECT_TRUE(received.empty()) << "never from inside the call";
    RunFrames(1);
    EXPECT_THAT(received, ElementsAre(GetParam().result));
    EXPECT_EQ(Platform().IsAuthenticated(), GetParam().authenticated);
    // Further frames would expose a completion that stays queued and is delivered again.
    RunFrames(3);
    EXPECT_EQ(received.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, GamesSignIn,
                         testing::Values(SignInCase{"Success", SignInStatus::Success, true},
                                         SignInCase{"Canceled", SignInStatus::Canceled, false},
                                         SignInCase{"NetworkError", SignInStatus::NetworkError,
                                                    false}),
                         [](const testing::TestParamInfo<SignInCase>& tested) {
                             return std::string(tested.param.what);
                         });

TEST_F(Games, AReportedScoreIsSavedAndItsSuccessArrivesAtTheNextFrame) {
    std::vector<bool> received;
    Platform().ReportScore(300, kBoard, [&](bool ok) { received.push_back(ok); });
    EXPECT_TRUE(received.empty());
    // A separate LeaderboardFile reads the default file before any frame has run, so the score can
    // only have come from what ReportScore already wrote.
    EXPECT_THAT(LeaderboardFile(LeaderboardFile::DefaultFile()).Top(kBoard, 5), ElementsAre(300))
        << "on disk already, before the completion";
    RunFrames(1);
    EXPECT_THAT(received, ElementsAre(true));
}

TEST_F(Games, AScoreForAnInvalidIdentifierFailsWithoutEchoingIt) {
    LogCapture log;
    std::vector<bool> received;
    // The newline would let the rest of the identifier pass for a log line of its own if the
    // warning quoted it.
    Platform().ReportScore(1, "bad id\nforged line", [&](bool ok) { received.push_back(ok); });
    RunFrames(1);
    EXPECT_THAT(received, ElementsAre(false));
    EXPECT_FALSE(log.Contains(LogLevel::Warning, "forged")) << "outside text is not logged";
    // The score is turned down before anything is stored: not even an empty file is created.
    EXPECT_FALSE(std::filesystem::exists(LeaderboardFile::DefaultFile()));
}

TEST_F(Games, CompletionsOfAnUnloadedSceneAreDroppedWithIt) {
    int called = 0;
    Platform().ReportScore(1, kBoard, [&](bool) { ++called; });
    // Loaded before a frame could deliver the completion. Two frames then pass, so a completion
    // carried over to the new scene would show up in the count.
    GetEngine().LoadScene([](engine::Scene&) {});
    RunFrames(2);
    EXPECT_EQ(called, 0);
    Platform().ReportScore(2, kBoard, [&](bool) { ++called; });
    RunFrames(1);
    EXPECT_EQ(called, 1) << "the new scene gets its own queue";
}

TEST_F(Games, TheLeaderboardScreenListsTheBestScoresAndATapAnywhereClosesIt) {
    // Reported out of order so that the list 900, 40, 5 proves sorting. The empty completion shows
    // that a caller need not pass one.
    for (std::int64_t score : {40, 900, 5})
        Platform().ReportScore(score, kBoard, {});
    // Higher than every score on kBoard, so it would take the first row if boards were mixed.
    Platform().ReportScore(99999, "another_board", {});
    RunFrames(1);

    Platform().ShowLeaderboardUI(kBoard);
    ASSERT_NE(LeaderboardScreen::Current(), nullptr);
    EXPECT_THAT(ScreenTexts(), ElementsAre("LEADERBOARD", "ON THIS DEVICE", "1.   900", "2.   40",
                                           "3.   5", "Tap to close", "CLOSE"));
    Platform().ShowLeaderboardUI(kBoard);
    int screens = 0;
    // The comparison adds 1 for a root with the screen's name and 0 for others, so a second screen
    // would make the sum 2.
    for (SceneObject* root : GetScene().Roots())
        screens += root->Name() == "Leaderboard Screen";
    EXPECT_EQ(screens, 1) << "a second request keeps the open screen";

    RunFrames(1);
    Tap({60.0f, 1800.0f});  // a corner, outside the panel
    // Current() is already null once the tap's frames are over, while the scene object is looked
    // for one frame later.
    EXPECT_EQ(LeaderboardScreen::Current(), nullptr);
    RunFrames(1);
    EXPECT_EQ(GetScene().Find("Leaderboard Screen"), nullptr);
}

TEST_F(Games, AnEmptyLeaderboardSaysSo) {
    Platform().ShowLeaderboardUI(kBoard);
    ASSERT_NE(LeaderboardScreen::Current(), nullptr);
    EXPECT_THAT(ScreenTexts(), ElementsAre("LEADERBOARD", "ON THIS DEVICE", "No scores yet",
                                           "Tap to close", "CLOSE"));
}

TEST_F(Games, TheScreenListsNoMoreThanItsRows) {
    // Scores 0 to 14 are more than the screen lists. The best ten run from 14 down to 5, so the
    // last row reads 5 and the scores 0 to 4 are left out.
    for (int i = 0; i < 15; ++i)
        Platform().ReportScore(i, kBoard, {});
    Platform().ShowLeaderboardUI(kBoard);
    const auto texts = ScreenTexts();
    ASSERT_EQ(texts.size(), LeaderboardScreen::kListed + 4)
        << "title, source, rows, hint and CLOSE";
    // Title and source take indices 0 and 1, so row n sits at index n + 1: row 1 at 2, and the
    // last row at kListed + 1.
    EXPECT_EQ(texts[2], "1.   14");
    EXPECT_EQ(texts[LeaderboardScreen::kListed + 1], "10.   5");
}

#ifndef __EMSCRIPTEN__
// Signs every player up as the same one.
void AnswerSignUps(httplib::Server& server) {
    // The id and secret given here are the ones the leaderboard handler below expects back, joined
    // by a colon, as the bearer token.
    server.Post("/v1/players", [](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content("{\"player\": \"" + std::string(32, 'a') + "\", \"secret\": \"" +
                            std::string(64, 'b') + "\"}",
                        "application/json");
    });
}

// A real HTTP server of the test, answering as the leaderboard server does.
TEST_F(Games, TheScreenShowsTheOnlineBoardWhileTheServerListsItAndTheDevicesOtherwise) {
    httplib::Server server;
    AnswerSignUps(server);
    server.Get("/v1/leaderboard", [](const httplib::Request& req, httplib::Response& res) {
        // Any other credentials get no board, so the online list can appear only if the client
        // signed up and sent back what it was given.
        if (req.get_header_value("Authorization") !=
            "Bearer " + std::string(32, 'a') + ":" + std::string(64, 'b')) {
            res.status = 401;
            return;
        }
        // The entries cover two awkward names: one with escaped quotes, which must be shown
        // unescaped, and a null one, shown as "(no name)".
        res.set_content(
            R"({"entries": [{"rank": 1, "player": "x", "name": "Ada \"A\"", "score": 9000},
                                         {"rank": 2, "player": "y", "name": null, "score": 8000}],
                            "you": {"rank": 7, "best": 4000}})",
            "application/json");
    });
    // Binding to a free port happens before the thread starts, so the port number is known when
    // the client's address is built.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    testing_support::TempDir data;
    // Kept on the device before any client is set. It must stay off the online list and come back
    // once the connection is lost.
    Platform().ReportScore(40, kBoard, {});
    {
        // The inner block ends the client's life before the server is stopped.
        sdk::games::OnlineClient client("http://127.0.0.1:" + std::to_string(port), data.Path());
        Platform().SetOnline(&client);
        client.SetConnected(true);
        // The board is fetched in the background, so this polls for up to 500 waits of 10 ms,
        // about 5 seconds, and goes on as soon as one is there.
        for (int i = 0; i < 500 && !client.Board(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RunFrames(1);
        Platform().ShowLeaderboardUI(kBoard);
        EXPECT_THAT(ScreenTexts(), ElementsAre("LEADERBOARD", "ONLINE", "1.   Ada \"A\"   9000",
                                               "2.   (no name)   8000", "You: #7, best 4000",
                                               "Tap to close", "CLOSE"));
        // A score kept meanwhile is the device's: it does not replace the online list.
        Platform().ReportScore(50, kBoard, {});
        RunFrames(1);
        EXPECT_EQ(ScreenTexts()[1], "ONLINE");
        // The connection lost while the screen is open: the device's board at once, not a
        // stale online one.
        client.SetConnected(false);
        // The open screen is brought up to date by the platform's Update and a frame, without
        // being closed and asked for again.
        Platform().Update();
        RunFrames(1);
        EXPECT_EQ(ScreenTexts()[1], "ON THIS DEVICE");
        Tap({60.0f, 1800.0f});

        client.SetConnected(false);
        RunFrames(1);
        Platform().ShowLeaderboardUI(kBoard);
        // The 50 reported while the online list was showing is here too: scores are kept on the
        // device whether or not a server is connected.
        EXPECT_THAT(ScreenTexts(), ElementsAre("LEADERBOARD", "ON THIS DEVICE", "1.   50",
                                               "2.   40", "Tap to close", "CLOSE"));
        Tap({60.0f, 1800.0f});
        // The client dies at the end of this block, so the platform must stop pointing at it
        // first.
        Platform().SetOnline(nullptr);
    }
    // Stopping makes listen_after_bind return, which lets the join finish. A std::thread destroyed
    // while still joinable would end the program.
    server.stop();
    serving.join();
    // A server that cannot be reached leaves the device's board.
    sdk::games::OnlineClient unreachable("http://127.0.0.1:" + std::to_string(port), data.Path());
    // Nothing listens on that port any more, so this client never obtains a board and the screen
    // falls back to the device's.
    Platform().SetOnline(&unreachable);
    unreachable.SetConnected(true);
    unreachable.Drain(5.0);
    RunFrames(1);
    Platform().ShowLeaderboardUI(kBoard);
    EXPECT_EQ(ScreenTexts()[1], "ON THIS DEVICE");
    Platform().SetOnline(nullptr);
}

// An --autoplay launch shows the built-in player's own board; games played without a session are
// counted on whichever board is shown, as they happen.
TEST_F(Games, TheScreenNamesTheBuiltInPlayersBoardAndSaysWhichGamesWereNotRanked) {
    httplib::Server server;
    AnswerSignUps(server);
    server.Get("/v1/leaderboard", [](const httplib::Request& req, httplib::Response& res) {
        // Only a request for the autoplay board gets the Bot entry, so seeing that row proves
        // which board the client asked for.
        res.set_content(req.get_param_value("board") == "autoplay"
                            ? R"({"entries": [{"rank": 1, "name": "Bot", "score": 500}],
                                 "you": {"rank": 1, "best": 500}})"
                            : R"({"entries": [], "you": {"rank": 0, "best": 0}})",
                        "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    testing_support::TempDir data;
    Platform().ReportScore(40, kBoard, {});
    {
        sdk::games::OnlineClient client("http://127.0.0.1:" + std::to_string(port), data.Path());
        // Chosen before connecting, because the wait below ends at the first board received, which
        // has to be this one.
        client.ListAutoplayBoard(true);
        Platform().SetOnline(&client);
        client.SetConnected(true);
        for (int i = 0; i < 500 && !client.Board(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Counted once here and once more below, which covers both wordings: "1 game" and "2
        // games".
        client.CountUnranked();
        RunFrames(1);
        Platform().ShowLeaderboardUI(kBoard);
        EXPECT_THAT(
            ScreenTexts(),
            ElementsAre("LEADERBOARD", "BUILT-IN PLAYER", "1.   Bot   500", "You: #1, best 500",
                        "1 game played offline: not ranked", "Tap to close", "CLOSE"));
        client.CountUnranked();
        Platform().Update();
        RunFrames(1);
        // Index 4 follows the title, the source, the single row and the player's own line.
        EXPECT_EQ(ScreenTexts()[4], "2 games played offline: not ranked") << "the open screen";
        Tap({60.0f, 1800.0f});

        client.SetConnected(false);
        RunFrames(1);
        Platform().ShowLeaderboardUI(kBoard);
        // Without a connection the player's rank line goes, but the count of unranked games stays.
        EXPECT_THAT(ScreenTexts(),
                    ElementsAre("LEADERBOARD", "ON THIS DEVICE", "1.   40",
                                "2 games played offline: not ranked", "Tap to close", "CLOSE"));
        Tap({60.0f, 1800.0f});
        Platform().SetOnline(nullptr);
    }
    server.stop();
    serving.join();
}

// A busy or unreachable server is tried again on its own, without a new run or a reconnection.
TEST_F(Games, ARunTheServerCouldNotTakeIsSentAgainAfterAWait) {
    std::mutex mutex;
    int posts = 0;
    httplib::Server server;
    server.Post("/v1/runs", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // Only the first post is told the server is busy. The second gets a final answer,
        // "refused", which is enough to take the run off the queue.
        if (++posts == 1) {
            res.status = 503;
            res.set_content(R"({"error": "busy"})", "application/json");
            return;
        }
        res.status = 202;
        res.set_content("{\"run\": \"" + std::string(32, 'c') + "\", \"status\": \"refused\"}",
                        "application/json");
    });
    server.Get("/v1/leaderboard", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"entries": []})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    testing_support::TempDir data;
    // Written ahead so that the client starts with an identity: this server has no handler for
    // sign-ups.
    std::ofstream(data.Path() / sdk::games::OnlineClient::kPlayerFile)
        << "{\"player\": \"" << std::string(32, 'a') << "\", \"secret\": \"" << std::string(64, 'b')
        << "\"}\n";
    {
        sdk::games::OnlineClient client("http://127.0.0.1:" + std::to_string(port), data.Path(), {},
                                        std::chrono::milliseconds(200));
        client.SetConnected(true);
        client.Submit({"0.1.0", 1, 700, 1, false, "seed 1\n", "s-1", false});
        // Drain reports false because the run is still waiting, and the queue still holds it.
        EXPECT_FALSE(client.Drain(5.0)) << "the busy server took the run";
        EXPECT_EQ(client.Queued(), 1u);
        // Nothing is submitted or reconnected in this loop, so only the client's own retry can
        // empty the queue. It allows about 3 seconds, well above the 200 ms given to the client.
        for (int i = 0; i < 300 && client.Queued() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(client.Queued(), 0u);
    }
    server.stop();
    serving.join();
    // Read without the lock because the server thread has been joined. Exactly two posts also
    // means the refused run was not sent again.
    EXPECT_EQ(posts, 2);
}

// A run the server took is asked after until it is played again; the open screen then lists the
// board with it, and a refusal is told with its reason.
TEST_F(Games, ARunIsFollowedToItsVerdictAndTheOpenScreenListsTheBoardAfter) {
    const std::string ranked(32, 'c');
    const std::string cheated(32, 'd');
    std::mutex mutex;
    int asked = 0;
    bool rankedDone = false;
    httplib::Server server;
    AnswerSignUps(server);
    server.Post("/v1/runs", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = 202;
        // The score in the body decides the run's id: 700 gets the one that will be ranked,
        // anything else the refused one. The comma in the search keeps 7000 from matching.
        const bool honest = req.body.find("\"score\": 700,") != std::string::npos;
        res.set_content(
            "{\"run\": \"" + (honest ? ranked : cheated) + "\", \"status\": \"pending\"}",
            "application/json");
    });
    server.Get(R"(/v1/runs/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
        // The counter and the flag are shared with the board handler, which may run on another
        // thread. The refused run returns before the counter, so only questions about the ranked
        // run count: the first makes it 1, still pending, and the second makes it 2, accepted.
        std::lock_guard lock(mutex);
        if (req.matches[1] == cheated) {
            res.set_content(R"({"status": "refused", "reason": "the replay scores 600"})",
                            "application/json");
            return;
        }
        // Pending once, then played.
        rankedDone = ++asked > 1;
        res.set_content(
            rankedDone ? R"({"status": "accepted", "score": 700})" : R"({"status": "pending"})",
            "application/json");
    });
    server.Get("/v1/leaderboard", [&](const httplib::Request&, httplib::Response& res) {
        // Uses the flag set by the verdict above, so the board cannot list the run before the
        // client has been told it was accepted.
        std::lock_guard lock(mutex);
        res.set_content(rankedDone ? R"({"entries": [{"rank": 1, "name": "Ada", "score": 700}],
                                        "you": {"rank": 1, "best": 700}})"
                                   : R"({"entries": [], "you": {"rank": 0, "best": 0}})",
                        "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    testing_support::TempDir data;
    LogCapture log;
    {
        sdk::games::OnlineClient client("http://127.0.0.1:" + std::to_string(port), data.Path());
        Platform().SetOnline(&client);
        client.SetConnected(true);
        client.Submit({"0.1.0", 1, 700, 1, false, "seed 1\n", "s-1", false});
        // True here means only that the server took the run. Its verdict is still open, as the
        // "being checked" line below shows.
        ASSERT_TRUE(client.Drain(5.0));
        Platform().ShowLeaderboardUI(kBoard);
        EXPECT_THAT(ScreenTexts(), ElementsAre("LEADERBOARD", "ONLINE", "No scores yet",
                                               "You: no ranked run yet, 1 run being checked",
                                               "Tap to close", "CLOSE"));
        // The screen follows on its own, frame by frame, while it stays open.
        for (int i = 0; i < 500 && ScreenTexts()[2] == "No scores yet"; ++i) {
            // The wait gives the background requests time; Update and a frame then carry a new
            // board into the open screen. The loop ends when the "No scores yet" line at index 2
            // is replaced.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Platform().Update();
            RunFrames(1);
        }
        EXPECT_THAT(ScreenTexts(), ElementsAre("LEADERBOARD", "ONLINE", "1.   Ada   700",
                                               "You: #1, best 700", "Tap to close", "CLOSE"));
        EXPECT_TRUE(log.Contains(
            LogLevel::Info, "online leaderboard: the server played the run again; 700 is ranked"));

        // A score of 900 does not match the handler's search for 700, so this run gets the id
        // whose verdict is a refusal.
        client.Submit({"0.1.0", 1, 900, 1, false, "seed 1\n", "s-1", false});
        for (int i = 0; i < 400 && !log.Contains(LogLevel::Info, "the replay scores 600"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // No frame is run in this loop, since the refusal is looked for in the log and not on
            // the screen.
            Platform().Update();
        }
        EXPECT_TRUE(log.Contains(
            LogLevel::Info,
            "online leaderboard: the server will not rank the run: the replay scores 600"));
        // A refused run stops counting as being checked, just as an accepted one does.
        EXPECT_EQ(client.Board()->checking, 0);
        Platform().SetOnline(nullptr);
    }
    server.stop();
    serving.join();
}
#endif

}  // namespace
