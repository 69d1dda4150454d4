// Verification children bound to their server: they die with it, a stopping server gives them
// a bounded time, and the folders they play in do not outlive them.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/LoggedServer.h"
#include "server/ReplayCodec.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "server/Verifier.h"
#include "support/TempDir.h"

namespace {
using namespace server_testing;
using Clock = std::chrono::steady_clock;

// TMPDIR pointed at a folder of the test's own while this lives, so that what the servers it
// starts leave there can be told from anything else's.
class OwnTmpDir {
public:
    OwnTmpDir() {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", dir_.Path().c_str(), 1);
    }
    ~OwnTmpDir() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::vector<std::string> VerifyFolders() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            if (entry.path().filename().string().rfind(server::kVerifyFolderPrefix, 0) == 0)
                found.push_back(entry.path().filename().string());
        return found;
    }

private:
    testing_support::TempDir dir_;
    std::optional<std::string> old_;
};

// Alive, and not a zombie waiting to be reaped.
bool Running(pid_t pid) {
    const std::string stat = ProcFile(pid, "stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// `count` players, each with a long idle run pending, in the SQLite store in `dir`.
std::vector<std::string> FillStore(const std::filesystem::path& dir, int count) {
    auto store = server::OpenStorage("", dir);
    std::vector<std::string> ids;
    for (int n = 1; n <= count; ++n) {
        store->CreatePlayer(StoredPlayer(n));
        const server::RunRecord run = PendingIdleRun(n);
        EXPECT_TRUE(store->AddRun(run).created);
        ids.push_back(run.id);
    }
    return ids;
}

TEST(VerifierShutdownTest, ChildrenDieWithAKilledServerAndTheirRunsArePlayedOnceAfterARestart) {
    OwnTmpDir tmp;
    testing_support::TempDir data;
    const std::vector<std::string> ids = FillStore(data.Path(), 2);
    const std::vector<std::string> args{"--data-dir", data.Path().string(), "--workers",
                                        "2",          "--lease-seconds",    "3"};
    {
        LoggedServer first(args);
        const std::vector<pid_t> children = StopChildren(first.Process().Pid(), 2);
        ASSERT_EQ(children.size(), 2u);
        // Running as the server dies (a stopped group orphaned would be hung up on by the
        // kernel, whether or not it dies with its server), then held to a tenth of the time:
        // a replay of half a second outlives the second allowed unless it is killed.
        for (const pid_t child : children)
            kill(child, SIGCONT);
        first.Kill();
        const auto killed = Clock::now();
        const auto anyRunning = [&] {
            return std::any_of(children.begin(), children.end(), Running);
        };
        while (anyRunning() && Clock::now() - killed < std::chrono::seconds(1)) {
            for (const pid_t child : children)
                kill(child, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
            for (const pid_t child : children)
                kill(child, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(anyRunning()) << "a child outlived its server by a second";
        // Their folders stay behind, for the next server to find.
        EXPECT_EQ(tmp.VerifyFolders().size(), 2u);
    }
    auto store = server::OpenStorage("", data.Path());
    for (const std::string& id : ids)
        ASSERT_EQ(store->FindRun(id)->status, server::RunStatus::Pending);

    LoggedServer second(args);
    // Each is played once its claim has lapsed, and judged: refused, as an idle game is.
    ASSERT_TRUE(Within(std::chrono::seconds(40), [&] {
        for (const std::string& id : ids)
            if (store->FindRun(id)->status == server::RunStatus::Pending) return false;
        return true;
    }));
    std::map<std::string, int> played;
    for (const std::string& id : second.PlayedRuns())
        ++played[id];
    for (const std::string& id : ids) {
        EXPECT_EQ(played[id], 1) << id;
        EXPECT_EQ(store->FindRun(id)->status, server::RunStatus::Refused);
    }
    EXPECT_TRUE(tmp.VerifyFolders().empty());
}

TEST(VerifierShutdownTest, ATerminatedServerWaitsForItsChildrenNoLongerThanItsDrainTime) {
    OwnTmpDir tmp;
    testing_support::TempDir data;
    const std::vector<std::string> ids = FillStore(data.Path(), 2);
    LoggedServer server(
        {"--data-dir", data.Path().string(), "--workers", "2", "--drain-seconds", "1"});
    // Children that would play on well past the drain time.
    const std::vector<pid_t> children = StopChildren(server.Process().Pid(), 2);
    ASSERT_EQ(children.size(), 2u);
    const auto terminated = Clock::now();
    EXPECT_TRUE(server.Process().StopsWithin(3));
    EXPECT_GE(Clock::now() - terminated, std::chrono::milliseconds(900)) << "no drain";
    for (const pid_t child : children)
        EXPECT_FALSE(Running(child));
    // Neither was judged: both stay pending, their claims let go, for the next server now.
    auto store = server::OpenStorage("", data.Path());
    const auto claimable = store->ClaimableRuns(NowMs(), 10);
    for (const std::string& id : ids) {
        EXPECT_EQ(store->FindRun(id)->status, server::RunStatus::Pending);
        EXPECT_TRUE(std::any_of(claimable.begin(), claimable.end(),
                                [&](const auto& run) { return run.id == id; }))
            << id << " is still claimed";
    }
    EXPECT_TRUE(tmp.VerifyFolders().empty());
}

TEST(VerifierShutdownTest, AChildKilledAtItsLimitLeavesNoFolder) {
    OwnTmpDir tmp;
    testing_support::TempDir data;
    const std::vector<std::string> ids = FillStore(data.Path(), 1);
    ServerProcess server({"--data-dir", data.Path().string(), "--workers", "1", "--timeout", "1"});
    // A child stuck, as one playing past its wall-clock limit is.
    ASSERT_EQ(StopChildren(server.Pid(), 1).size(), 1u);
    auto store = server::OpenStorage("", data.Path());
    ASSERT_TRUE(Within(std::chrono::seconds(20), [&] {
        return store->FindRun(ids[0])->status != server::RunStatus::Pending;
    }));
    const auto run = store->FindRun(ids[0]);
    EXPECT_EQ(run->status, server::RunStatus::Refused);
    EXPECT_NE(run->reason.find("longer than 1 s"), std::string::npos) << run->reason;
    EXPECT_TRUE(tmp.VerifyFolders().empty());
}

TEST(VerifierShutdownTest, OnlyFoldersWhoseServerIsGoneAreRemovedAtStartUp) {
    testing_support::TempDir root;
    // This process's own start time, as the server names its folders by.
    const std::string stat = ProcFile(getpid(), "stat");
    std::string start;
    {
        std::size_t at = stat.rfind(')') + 1;
        for (int field = 3; field <= 22; ++field) {
            at = stat.find_first_not_of(' ', at);
            const std::size_t end = stat.find(' ', at);
            if (field == 22) start = stat.substr(at, end - at);
            at = end;
        }
    }
    ASSERT_FALSE(start.empty());
    const std::string prefix(server::kVerifyFolderPrefix);
    const std::string self = std::to_string(getpid());
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    const struct {
        std::string name;
        bool aged;
        bool removed;
    } cases[] = {
        {prefix + self + "-" + start + "-aaaaaa", true, false},  // its server runs, however long
        {prefix + self + "-1-bbbbbb", false, true},              // its pid is another process's now
        {prefix + "999999999-5-cccccc", false, true},            // no such process
        {prefix + "dddddd", true, true},    // not named for its server, and old
        {prefix + "eeeeee", false, false},  // not named for it, and new
        {"someone-else-" + self + "-" + start, true, false},
    };
    for (const auto& each : cases) {
        std::filesystem::create_directories(root.Path() / each.name / "data");
        std::ofstream(root.Path() / each.name / "data" / "file") << "x";
        if (each.aged) std::filesystem::last_write_time(root.Path() / each.name, old);
    }
    EXPECT_EQ(server::RemoveStaleVerifyFolders(root.Path()), 3);
    for (const auto& each : cases)
        EXPECT_EQ(!std::filesystem::exists(root.Path() / each.name), each.removed) << each.name;
}

}  // namespace
