// The data folder at its edges, as the real game meets them: what sits at the lock's path.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "engine/storage/KeyValueStore.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using app_testing::StatsFigure;
using testing_support::ReadBytes;

/// What sits in `dir`, name, kind and bytes, without opening a FIFO or following a link.
std::string Inventory(const fs::path& dir) {
    std::string out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto type = it->symlink_status().type();
        out += it->path().filename().string() + " kind " + std::to_string(static_cast<int>(type));
        if (type == fs::file_type::regular) out += ": " + ReadBytes(it->path());
        if (type == fs::file_type::directory) out += ": [" + Inventory(it->path()) + "]";
        if (type == fs::file_type::symlink) out += " -> " + fs::read_symlink(it->path()).string();
        out += "\n";
    }
    return out;
}

std::vector<std::string> Warnings(const std::string& err) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = err.find("warning: ", at)) != std::string::npos) {
        const std::size_t end = err.find('\n', at);
        found.push_back(err.substr(at, end - at));
        at = end;
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += "\n  " + line;
    return out;
}

app_testing::GameRun RunOn(const testing_support::TempDir& dir, const fs::path& data,
                           const std::string& args) {
    return app_testing::RunGame(dir, "--headless --data-dir '" + data.string() + "' " + args, "",
                                60);
}

/// A store as an earlier run left it: a best of `best`, the guide already shown.
void StoreBest(const fs::path& data, int best) {
    engine::KeyValueStore store(engine::KeyValueStore::DefaultFile(data));
    store.SetInt("BestScore", best);
    store.SetInt("GuideShowed", 1);
    ASSERT_TRUE(store.Save());
}

int StoredBest(const fs::path& data) {
    return engine::KeyValueStore(engine::KeyValueStore::DefaultFile(data),
                                 engine::KeyValueStore::Access::ReadOnly)
        .GetInt("BestScore", -1);
}

void MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// What sits at the lock's path

// Nothing can be locked there, so nothing tells whether another copy saves in the folder: the
// game plays on without saving, as beside another copy, and says so once. A game that beats the
// stored best leaves it, the leaderboard and everything else there as they were.
TEST(DataFolder, ALockPathThatIsNotAFileMeansNoSavingThisRun) {
    const struct {
        const char* kind;
        std::function<void(const fs::path& lock, const fs::path& outside)> place;
    } cases[] = {
        {"a folder",
         [](const fs::path& lock, const fs::path&) {
             fs::create_directory(lock);
             std::ofstream(lock / "kept") << "the player's own";
         }},
        {"a FIFO",
         [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"a symbolic link",
         [](const fs::path& lock, const fs::path& outside) {
             std::ofstream(outside) << "not a lock\n";
             fs::create_symlink(outside, lock);
         }},
        {"a symbolic link",
         [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside, lock); }},
        {"a socket", [](const fs::path& lock, const fs::path&) { MakeSocket(lock); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        testing_support::TempDir dir;
        const fs::path data = dir.Path() / "data";
        const fs::path lock = data / "drop-eleven.lock";
        fs::create_directory(data);
        StoreBest(data, 10);
        std::ofstream(data / "preferences.store.tmp-AbC123") << "another copy's save in flight";
        c.place(lock, dir.Path() / "outside");
        const std::string before = Inventory(dir.Path());

        const auto run = RunOn(dir, data, "--autoplay --games 1 --seed 5 --stats");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_GT(StatsFigure(run.out, "best"), 10) << "the game must beat the stored best";
        const auto warnings = Warnings(run.err);
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_NE(warnings[0].find("\"" + lock.string() + "\" is " + c.kind), std::string::npos)
            << warnings[0];
        EXPECT_NE(warnings[0].find("without saving"), std::string::npos) << warnings[0];
        EXPECT_EQ(StoredBest(data), 10);
        fs::remove(dir.Path() / "out.txt");
        fs::remove(dir.Path() / "err.txt");
        EXPECT_EQ(Inventory(dir.Path()), before);
    }
}

}  // namespace
