// The data folder at its edges, as the real game meets them: what sits at the lock's path, a
// folder that cannot be reached, one that cannot be read.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "app/SaveFolder.h"
#include "engine/storage/KeyValueStore.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using app_testing::StatsFigure;
using testing_support::ReadBytes;

using app_testing::Inventory;
using app_testing::Joined;
using app_testing::RunOn;
using app_testing::Warnings;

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

/// Runs the game as a player without root's privileges: as `nobody` when the tests run as root
/// (everything in `dir` is given to it first), as this user otherwise. Empty `why` when it ran;
/// otherwise why it could not.
struct PlayerRun {
    std::string why;
    int status = -1;
    std::string out;
    std::string err;
};

PlayerRun RunAsPlayer(const testing_support::TempDir& dir, const std::vector<std::string>& args) {
    PlayerRun run;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            run.why = "running as root and there is no user `nobody` to play as";
            return run;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        std::error_code ec;
        if (::lchown(dir.Path().c_str(), uid, gid) != 0) run.why = "cannot chown the folder";
        for (fs::recursive_directory_iterator it(dir.Path(), ec), end; !ec && it != end;
             it.increment(ec))
            ::lchown(it->path().c_str(), uid, gid);
    }
    const fs::path outFile = dir.Path().parent_path() / (dir.Path().filename().string() + ".out");
    const fs::path errFile = dir.Path().parent_path() / (dir.Path().filename().string() + ".err");
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A copy of the game any user may run: the build tree may be its owner's alone.
    static const testing_support::TempDir gameCopy;
    static const std::string exe = app_testing::GameCopyForAnyUser(gameCopy.Path()).string();
    app_testing::GameCommand command(dir, args, exe);
    const bool dropping = ::geteuid() == 0;
    const pid_t child = ::fork();
    if (child == 0) {
        if (dropping && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(125);
        ::dup2(out, 1);
        ::dup2(err, 2);
        alarm(60);  // the alarm survives exec: a game that hangs ends the test
        command.Exec();
    }
    ::close(out);
    ::close(err);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadBytes(outFile);
    run.err = ReadBytes(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    if (run.status == 125) run.why = "cannot become the user `nobody`";
    return run;
}

// ---------------------------------------------------------------------------------------------
// A folder that cannot be reached

// Nothing there can be read or written, and that is no reason to stop: one warning naming the
// folder and why, then the game plays its frames without saving and exits normally.
TEST(DataFolder, OneThatCannotBeReachedIsOneWarningAndTheGamePlaysOn) {
    const std::string longName(300, 'n');
    const struct {
        const char* label;
        std::function<fs::path(const fs::path& dir)> place;  // gives the data folder
        const char* why;
        bool asPlayer;
    } cases[] = {
        {"a parent without search permission",
         [](const fs::path& dir) {
             fs::create_directories(dir / "closed" / "data");
             fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_write);
             return dir / "closed" / "data";
         },
         "Permission denied", true},
        {"a symbolic link loop",
         [](const fs::path& dir) {
             fs::create_directory_symlink(dir / "loop", dir / "loop");
             return dir / "loop";
         },
         "Too many levels of symbolic links", false},
        {"a folder in a symbolic link loop",
         [](const fs::path& dir) {
             fs::create_directory_symlink(dir / "loop", dir / "loop");
             return dir / "loop" / "data";
         },
         "Too many levels of symbolic links", false},
        {"a 300-byte name", [&](const fs::path& dir) { return dir / longName; },
         "File name too long", false},
        {"a 300-byte name on the way", [&](const fs::path& dir) { return dir / longName / "data"; },
         "File name too long", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        const fs::path data = c.place(dir.Path());
        const std::vector<std::string> args = {"--autoplay", "--games",    "2", "--frames",
                                               "3000",       "--seed",     "5", "--stats",
                                               "--data-dir", data.string()};
        PlayerRun run;
        if (c.asPlayer) {
            run = RunAsPlayer(dir, args);
            if (!run.why.empty()) GTEST_SKIP() << run.why;
        } else {
            std::string joined;
            for (const auto& arg : args)
                joined += "'" + arg + "' ";
            const auto game = app_testing::RunGame(dir, "--headless " + joined, "", 60);
            run = {"", game.status, game.out, game.err};
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(StatsFigure(run.out, "frames"), 3000) << run.out;
        EXPECT_EQ(run.err.find("filesystem error"), std::string::npos) << run.err;
        const auto warnings = Warnings(run.err);
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_NE(warnings[0].find("cannot use the data folder"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.why), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("without saving"), std::string::npos) << warnings[0];
    }
}

// ---------------------------------------------------------------------------------------------
// A folder that can be written but not read

// Mode 0300: files there can be made, renamed and opened by name, just not listed. The saves
// work, so nothing may say they failed.
TEST(DataFolder, AWriteOnlyFolderSavesAndSaysNothingFailed) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    fs::create_directory(data);
    StoreBest(data, 10);
    fs::permissions(data, fs::perms::owner_write | fs::perms::owner_exec);
    const auto run = RunAsPlayer(
        dir, {"--autoplay", "--games", "2", "--seed", "5", "--stats", "--data-dir", data.string()});
    if (!run.why.empty()) GTEST_SKIP() << run.why;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Warnings(run.err).empty()) << run.err;
    EXPECT_EQ(run.err.find("Score Posting Failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Score Posted Successfully"), std::string::npos) << run.err;
    fs::permissions(data, fs::perms::owner_all);
    const int best = StatsFigure(run.out, "best");
    EXPECT_GT(best, 10) << run.out;
    EXPECT_EQ(StoredBest(data), best);
    EXPECT_NE(ReadBytes(data / "leaderboard.scores").find(std::to_string(best)), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Saved files that are symbolic links

// All the regular files under `dir`, by path from it: the temporaries a save left show here.
std::vector<std::string> FilesUnder(const fs::path& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status().type() == fs::file_type::regular)
            files.push_back(fs::relative(it->path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A player who keeps the saves in a synced folder, linked from the data folder, expects them to
// go on being saved there: each save goes through the link to its target, the link stays.
TEST(DataFolder, SavedFilesLinkedToFilesElsewhereAreSavedThroughTheLinks) {
    const struct {
        const char* label;
        // Links `link` to `target`, in its own way.
        std::function<void(const fs::path& link, const fs::path& target)> place;
    } cases[] = {
        {"an absolute link",
         [](const fs::path& link, const fs::path& target) { fs::create_symlink(target, link); }},
        {"a relative link",
         [](const fs::path& link, const fs::path& target) {
             fs::create_symlink(fs::relative(target, link.parent_path()), link);
         }},
        {"a link to a link",
         [](const fs::path& link, const fs::path& target) {
             const fs::path middle = target.string() + ".middle";
             fs::create_symlink(target, middle);
             fs::create_symlink(middle, link);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        const fs::path data = dir.Path() / "data";
        const fs::path synced = dir.Path() / "synced";
        ASSERT_EQ(RunOn(dir, synced, "--autoplay --games 1 --seed 7").status, 0);
        StoreBest(synced, 10);
        fs::remove(synced / "drop-eleven.lock");
        fs::create_directory(data);
        for (const char* name : {"preferences.store", "leaderboard.scores"})
            c.place(data / name, synced / name);
        const std::string links = Inventory(data);
        const std::string boardBefore = ReadBytes(synced / "leaderboard.scores");
        // What a save through the link, cut short, left beside the target.
        std::ofstream(synced / "preferences.store.tmp-AbC123") << "half a save";

        const auto run = RunOn(dir, data, "--autoplay --games 1 --seed 5 --stats");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Warnings(run.err).empty()) << run.err;
        const int best = StatsFigure(run.out, "best");
        ASSERT_GT(best, 10) << run.out;
        EXPECT_EQ(StoredBest(synced), best);
        EXPECT_NE(ReadBytes(synced / "leaderboard.scores"), boardBefore);
        fs::remove(data / "drop-eleven.lock");
        EXPECT_EQ(Inventory(data), links) << "the links stay as they were";
        EXPECT_EQ(FilesUnder(synced),
                  (std::vector<std::string>{"leaderboard.scores", "preferences.store"}));
    }
}

// A link to nothing, or to something a save cannot replace, is left as it is: one warning, and
// nothing written there or at the far end.
TEST(DataFolder, ALinkedStoreThatCannotBeSavedThroughIsRefusedWithOneWarning) {
    const struct {
        const char* label;
        std::function<void(const fs::path& target)> place;  // what the link points at
        const char* said;
    } cases[] = {
        {"a link to nothing", [](const fs::path&) {}, "symbolic link to nothing"},
        {"a link into a missing folder", nullptr, "symbolic link to nothing"},
        {"a link to a FIFO",
         [](const fs::path& target) { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); },
         "it is a FIFO"},
        {"a link to a folder",
         [](const fs::path& target) {
             fs::create_directory(target);
             std::ofstream(target / "kept") << "the player's own";
         },
         "it is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        const fs::path data = dir.Path() / "data";
        const fs::path elsewhere = dir.Path() / "elsewhere";
        fs::create_directories(data);
        fs::create_directories(elsewhere);
        const fs::path target =
            c.place ? elsewhere / "preferences.store" : elsewhere / "missing" / "preferences.store";
        if (c.place) c.place(target);
        fs::create_symlink(target, data / "preferences.store");
        const std::string dataBefore = Inventory(data);
        const std::string elsewhereBefore = Inventory(elsewhere);

        const auto run = RunOn(dir, data, "--autoplay --games 1 --seed 5 --stats");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_GT(StatsFigure(run.out, "best"), 0) << run.out;
        const auto warnings = Warnings(run.err);
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_NE(warnings[0].find((data / "preferences.store").string()), std::string::npos)
            << warnings[0];
        EXPECT_NE(warnings[0].find(c.said), std::string::npos) << warnings[0];
        // The leaderboard is a file of its own, saved as usual.
        fs::remove(data / "drop-eleven.lock");
        fs::remove(data / "leaderboard.scores");
        EXPECT_EQ(Inventory(data), dataBefore);
        EXPECT_EQ(Inventory(elsewhere), elsewhereBefore);
    }
}

// ---------------------------------------------------------------------------------------------
// What the messages show of outside bytes

/// The first byte of `text` a terminal would act on or cannot show (a control byte, DEL, a byte
/// that is not well-formed UTF-8), as "0x1b at 12"; empty when there is none. Line ends are
/// allowed only where a line ends.
std::string FirstUnprintable(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80                 ? 1
                             : c >= 0xc2 && c <= 0xdf ? 2
                             : c >= 0xe0 && c <= 0xef ? 3
                             : c >= 0xf0 && c <= 0xf4 ? 4
                                                      : 0;
        for (std::size_t k = 1; length > 0 && k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                length = 0;
        }
        if (length == 0 || (c < 0x20 && c != '\n') || c == 0x7f) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "0x%02x at %zu", c, i);
            return shown;
        }
        i += length;
    }
    return "";
}

/// A store file as an editor that writes CR LF line ends leaves it.
void StoreWithCrLf(const fs::path& data) {
    testing_support::TempDir scratch;
    StoreBest(scratch.Path(), 10);
    std::string crlf;
    for (const char ch : ReadBytes(engine::KeyValueStore::DefaultFile(scratch.Path()))) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    std::ofstream(engine::KeyValueStore::DefaultFile(data), std::ios::binary) << crlf;
}

// A folder's name and a file's lines come from outside: what the messages show of them never
// moves the cursor, colours the terminal or breaks a line, and each message stays one line.
TEST(DataFolder, MessagesShowNoControlByteOfANameOrAFile) {
    const struct {
        const char* label;
        std::string folder;
        std::function<void(const fs::path& data)> place;
        const char* said;
    } cases[] = {
        {"a CR LF store", "data", StoreWithCrLf, "CR LF line ends"},
        {"an escape, a new line and a CR in the name", "we\x1b[31mird\nname\r", StoreWithCrLf,
         "we?[31mird?name?"},
        {"broken UTF-8 in the name", "caf\xc3 \xff\xfe", StoreWithCrLf, "caf? ??"},
        {"a bell and a backspace in the name of a lock's folder", "ring\a\b",
         [](const fs::path& data) { fs::create_directory(data / "drop-eleven.lock"); },
         "ring?\?/drop-eleven.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        const fs::path data = dir.Path() / c.folder;
        fs::create_directory(data);
        c.place(data);
        const auto run = RunOn(dir, data, "--autoplay --games 1 --seed 5");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FirstUnprintable(run.err), "") << run.err;
        EXPECT_EQ(FirstUnprintable(run.out), "") << run.out;
        const auto warnings = Warnings(run.err);
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_NE(warnings[0].find(c.said), std::string::npos) << warnings[0];
        EXPECT_EQ(app_testing::LinesStartingWith(run.err, "warning: ").size(), 1u) << run.err;
    }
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
