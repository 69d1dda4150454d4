/*
 * Exercises DataLock on throw-away folders by making locks there and comparing their state, their
 * Problem text and the static HeldByAnother query. A lock is tried when the object is constructed
 * and given up when it is destroyed, so scopes and resets set the order of events in these tests.
 * HeldByAnother answers true only while a refused lock object for that folder is alive, which is
 * why it is asked both inside and after the inner scopes. The last test checks by itself how a
 * lock file's content becomes the holder's name.
 */
#include "engine/storage/DataLock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::DataLock;

// flock locks belong to an open file, so two locks in one process contend as two copies do.
TEST(DataLock, OneHolderAtATimeNamedToTheOthersAndFreedWhenItGoes) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "flock does nothing under node, which has no browser lock either";
#endif
    testing_support::TempDir dir;
    // None of these three levels exists, so reaching Held also proves that the lock creates
    // missing parent folders.
    const fs::path folder = dir.Path() / "not" / "made" / "yet";
    auto first = std::make_unique<DataLock>(folder);
    ASSERT_EQ(first->GetState(), DataLock::State::Held) << first->Problem();
    EXPECT_EQ(first->Problem(), "");
    EXPECT_FALSE(DataLock::HeldByAnother(folder));
    {
        const DataLock second(folder);
        EXPECT_EQ(second.GetState(), DataLock::State::HeldByAnother);
        EXPECT_NE(second.Problem().find("\"" + (folder / "drop-eleven.lock").string() + "\""),
                  std::string::npos)
            << second.Problem();
        // Both locks live in this process, so the holder that the refused one names is the test's
        // own process id.
        EXPECT_NE(second.Problem().find("process " + std::to_string(::getpid())), std::string::npos)
            << second.Problem();
        EXPECT_TRUE(DataLock::HeldByAnother(folder));
        // The same folder spelled with a "." must match, so comparing the raw path text would not
        // do.
        EXPECT_TRUE(DataLock::HeldByAnother(dir.Path() / "not" / "made" / "." / "yet"));
    }
    // The first lock is still held here; the answer turns false because the refused object is
    // gone.
    EXPECT_FALSE(DataLock::HeldByAnother(folder));
    first.reset();
    const DataLock next(folder);
    EXPECT_EQ(next.GetState(), DataLock::State::Held);
}

// The folder is once a regular file itself and once a path below one, so it can't be created.
// Unlike the non-regular lock paths in the next test, this must not count as another copy.
TEST(DataLock, AFolderThatCannotHoldALockIsNoLockAndNotAnotherCopy) {
    testing_support::TempDir dir;
    std::ofstream(dir.Path() / "file") << "a file where the folder goes";
    for (const fs::path& folder : {dir.Path() / "file", dir.Path() / "file" / "below"}) {
        SCOPED_TRACE(folder);
        const DataLock lock(folder);
        EXPECT_EQ(lock.GetState(), DataLock::State::Unavailable);
        EXPECT_NE(lock.Problem(), "");
        EXPECT_FALSE(DataLock::HeldByAnother(folder));
    }
}

// Nothing can be locked there, so nothing tells whether another copy saves in the folder: this
// copy must not write there, as beside another copy.
TEST(DataLock, ALockPathThatIsNotARegularFileForbidsWritingInTheFolder) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "node's file system has no FIFO or socket to put there";
#endif
    const struct {
        // Not just a label: the Problem text must contain this wording right after the quoted path
        // and "is".
        const char* kind;
        std::function<void(const fs::path& lock, const fs::path& outside)> place;
    } cases[] = {
        {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
        {"a FIFO",
         [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"a symbolic link",
         [](const fs::path& lock, const fs::path& outside) {
             // Here the link's target exists and could be overwritten; in the next case it dangles
             // and could be created through the link.
             std::ofstream(outside) << "1\n";
             fs::create_symlink(outside, lock);
         }},
        {"a symbolic link",
         [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside, lock); }},
        {"a socket",
         [](const fs::path& lock, const fs::path&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Strictly less, because strcpy also writes a terminating NUL into the fixed array.
             ASSERT_LT(lock.string().size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, lock.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        testing_support::TempDir dir;
        const fs::path folder = dir.Path() / "data";
        const fs::path lockPath = folder / "drop-eleven.lock";
        fs::create_directory(folder);
        c.place(lockPath, dir.Path() / "outside");
        const std::string outsideBefore = fs::exists(dir.Path() / "outside") ? "1\n" : "(no file)";
        {
            const DataLock lock(folder);
            EXPECT_EQ(lock.GetState(), DataLock::State::NotAFile);
            EXPECT_NE(lock.Problem().find("\"" + lockPath.string() + "\" is " + c.kind),
                      std::string::npos)
                << lock.Problem();
            EXPECT_TRUE(DataLock::HeldByAnother(folder));
            EXPECT_TRUE(DataLock::HeldByAnother(dir.Path() / "." / "data"));
        }
        // The obstacle is still in place, yet the answer is false once the refused lock is
        // destroyed.
        EXPECT_FALSE(DataLock::HeldByAnother(folder));
        // symlink_status looks at the link itself; following it would report the first link's
        // target as a regular file.
        EXPECT_EQ(fs::symlink_status(lockPath).type() == fs::file_type::regular, false);
        std::ifstream in(dir.Path() / "outside");
        const std::string outsideAfter =
            in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(no file)";
        EXPECT_EQ(outsideAfter, outsideBefore) << "a link's target is never written";
    }
}

// Only a positive whole number, with or without a newline, gives a name. The twenty nines exceed
// even 64 bits, and "12ab" must not be read as 12.
TEST(DataLock, TheHolderIsNamedOnlyFromAProcessId) {
    const struct {
        std::string content;
        std::string named;
    } cases[] = {
        {"1234\n", "process 1234"},
        {"77", "process 77"},
        {"", ""},
        {"0\n", ""},
        {"-5\n", ""},
        {"12ab\n", ""},
        {"\x1b[2J", ""},
        {"99999999999999999999", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataLock::DescribeHolder(c.content), c.named) << c.content;
}

}  // namespace
