// `drop-eleven-server backup`: a copy of a store a server is writing to as the copy is taken.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/LoggedServer.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "support/TempDir.h"

extern char** environ;

namespace {
using namespace server_testing;

// One text column of each row `sql` gives, or the error.
std::vector<std::string> Column(sqlite3* db, const std::string& sql, std::string& error) {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    // On this path SQLite leaves the statement null, so there is nothing to finalize before
    // returning.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return values;
    }
    int step = SQLITE_OK;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        // The text belongs to SQLite and lasts only until the next step, so it is copied at once.
        // A NULL column gives a null pointer, which std::string must not be built from; it becomes
        // "".
        const unsigned char* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    // Rows end with SQLITE_DONE; any other code is an error, and the rows read before it are still
    // returned. On success `error` is left as it was, so a caller can pass one string through
    // several calls and look at it once.
    if (step != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return values;
}

// Three threads keep posting runs while this one notes verdicts, runs the backup command against
// the live data folder, and then looks for each noted verdict in the copy.
TEST(Backup, CopyTakenWhileRunsArriveIsWholeAndHoldsEveryRunJudgedBeforeIt) {
    // The limits are set high because the senders never wait for a verdict before posting again,
    // and any answer but 202 counts as a failure below.
    ServerProcess server({"--rate-limit", "1000/1000", "--run-limit", "1000/1000", "--workers", "4",
                          "--pending-runs", "1000"});
    ASSERT_GT(server.Port(), 0);

    // Runs go on arriving (and being judged) before, during and after the backup.
    std::mutex mutex;
    // Guarded by `mutex`, which is held just to append, copy or count, never across a request, so
    // polling does not hold up the senders.
    std::vector<std::pair<Player, std::string>> posted;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s)
        senders.emplace_back([&] {
            // Each sender makes its own client and player, so that no connection is shared between
            // threads.
            httplib::Client client = server.Client();
            const Player player = NewPlayer(client);
            while (!stop) {
                // Paces each sender to at most 50 posts a second, 150 for the three together.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const Reply reply = PostIdleRun(client, player, 300);
                if (reply.status != 202) {
                    ++failures;
                    continue;
                }
                std::lock_guard lock(mutex);
                posted.emplace_back(player, reply.body["run"].get<std::string>());
            }
        });

    // The verdicts seen before the backup begins, by run.
    httplib::Client client = server.Client();
    std::map<std::string, std::string> judged;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The count is looked at between rounds, so one round may carry it past 10, up to the 30 runs
    // looked at. The deadline keeps a server that judges nothing from hanging the test.
    while (judged.size() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::pair<Player, std::string>> sofar;
        {
            std::lock_guard lock(mutex);
            // The oldest 30 are polled, as they have had the longest time to be judged; min covers
            // the first rounds, when fewer have been posted.
            sofar.assign(posted.begin(), posted.begin() + std::min<std::size_t>(posted.size(), 30));
        }
        for (const auto& [player, run] : sofar) {
            if (judged.count(run)) continue;
            const Reply reply = Call(client, "GET", "/v1/runs/" + run, player.Auth());
            const std::string status = reply.body.value("status", "");
            // A run that is pending or whose request failed is simply asked for again in the next
            // round.
            if (reply.status == 200 && status != "pending") judged[run] = status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(judged.size(), 10u) << "too few runs judged to back up";

    testing_support::TempDir out;
    const auto copy = out.Path() / "kept" / "board.sqlite3";
    // The copy gets a folder of its own, so that the listing below can demand exactly one file.
    std::filesystem::create_directories(copy.parent_path());
    const Ran backup =
        RunServerCommand({"backup", copy.string(), "--data-dir", server.DataDir().string()});
    // Counted as soon as the command returns, before the extra wait adds more runs. With 10
    // verdicts noted, at least 11 runs must have been posted by now.
    std::size_t postedBy;
    {
        std::lock_guard lock(mutex);
        postedBy = posted.size();
    }
    // A little more arrives after the backup, so that the store kept changing around it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A sender sees the flag only between posts, so a request under way is finished first. After
    // the joins `posted` and `failures` no longer change.
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    // Checked after the joins, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    ASSERT_EQ(backup.status, 0) << backup.output;
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(postedBy, judged.size()) << "runs kept arriving while the copy was taken";

    // The copy is one whole file: no temporary or WAL left beside it.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(copy.parent_path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"board.sqlite3"});

    sqlite3* db = nullptr;
    // Opened read-only so that the checks cannot alter the copy they judge.
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string error;
    EXPECT_EQ(Column(db, "PRAGMA integrity_check", error), std::vector<std::string>{"ok"});
    // "delete" is SQLite's rollback-journal mode: unlike a WAL database, the copy can be opened
    // without creating files beside it.
    EXPECT_EQ(Column(db, "PRAGMA journal_mode", error), std::vector<std::string>{"delete"});
    // Only verdicts seen before the backup are compared; a run judged later may rightly be in
    // either state. A run missing from the copy gives no rows and fails as well.
    for (const auto& [run, status] : judged) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Column(db, "SELECT status FROM runs WHERE id = '" + run + "'", error),
                  std::vector<std::string>{status});
    }
    EXPECT_EQ(error, "");
    sqlite3_close(db);
}

TEST(Backup, RefusesWhatItCannotCopyAndLeavesTheTargetAlone) {
    testing_support::TempDir dir;
    const auto target = dir.Path() / "kept.sqlite3";
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // command runs.
    std::ofstream(target) << "an older copy";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    // Status 1 is expected when the command is well formed but the copy cannot be made, 2 when the
    // arguments themselves are not accepted.
    const std::vector<Case> cases = {
        {"no store in the folder",
         {"backup", target.string(), "--data-dir", dir.Path() / "none"},
         1},
        {"the store itself as the target",
         {"backup", (dir.Path() / "leaderboard.sqlite3").string(), "--data-dir", dir.Path()},
         1},
        {"no file named", {"backup", "--data-dir", dir.Path()}, 2},
        {"two files named", {"backup", target.string(), "other", "--data-dir", dir.Path()}, 2},
        {"PostgreSQL", {"backup", target.string(), "--database", "postgresql://x@127.0.0.1/y"}, 2},
    };
    // A store of its own for the case that names it as the target.
    server::OpenSqliteStorage(dir.Path() / "leaderboard.sqlite3").reset();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Ran ran = RunServerCommand(test.args);
        EXPECT_EQ(ran.status, test.status) << ran.output;
        // Read back after each case, so a failure names the case that changed the file.
        std::stringstream kept;
        kept << std::ifstream(target).rdbuf();
        EXPECT_EQ(kept.str(), "an older copy");
    }
}

}  // namespace
