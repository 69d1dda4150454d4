/*
 * Reads files under a byte limit and checks the outcome, the content and the exact message for
 * each kind of path: ordinary, missing, not a regular file, too large, unreadable, or longer than
 * it claims. Whole and Check get the same bad paths and must refuse them alike. Most files are
 * made in a temporary directory, while a device and a /proc file come from the system.
 */
#include "engine/storage/FileRead.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace {

using engine::FileRead;
namespace fs = std::filesystem;

// Replaces what the file held, so a test can reuse one path. The stream is a temporary and closes
// at the end of the statement, so the text is written out before anyone reads it.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A file of `bytes` that takes no room: the too-large cases cost nothing to make.
void MakeSparse(const fs::path& file, std::uint64_t bytes) {
    // resize_file needs a file that exists, so an empty one is made first.
    WriteText(file, "");
    fs::resize_file(file, bytes);
}

TEST(FileRead, ReadsARegularFileWholeUpToAndIncludingTheLimit) {
    testing_support::TempDir dir;
    // The limit is 1000, so the last case just fits. The binary case states its length of 5, since
    // its second byte is zero and would otherwise end the string after "a".
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"binary bytes", std::string("a\0b\xff\n", 5)},
        {"exactly the limit", std::string(1000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir.Path() / "file", c.text);
        FileRead read = FileRead::Whole(dir.Path() / "file", 1000);
        ASSERT_TRUE(read.Ok()) << read.Problem();
        EXPECT_EQ(read.content, c.text);
        EXPECT_EQ(read.Problem(), "");
        EXPECT_EQ(read.kind, FileRead::Kind::Regular);
    }
}

// Every refusal, for both the whole read and the check, says what was found, and none waits.
TEST(FileRead, RefusesWhatIsNotAReadableRegularFileOfAtMostTheLimitAndSaysWhat) {
    ::alarm(30);  // an open that waits on the FIFO ends the run rather than hang it
    // The alarm counts for the whole process, so it has to be cancelled at the end of the test.
    testing_support::TempDir dir;
#ifndef __EMSCRIPTEN__
    // Under node mkfifo makes a regular file and a length passes in 32 bits: natively only.
    const fs::path fifo = dir.Path() / "fifo";
    // Nobody ever writes to this FIFO, so an ordinary blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 2 to the power of 40 bytes, a length that does not fit in 32 bits.
    MakeSparse(dir.Path() / "huge", std::uint64_t{1} << 40);
    // The link is followed: the message must name the kind of its target, not the link.
    fs::create_symlink(fifo, dir.Path() / "link-to-fifo");
#endif
    fs::create_directory(dir.Path() / "folder");
    MakeSparse(dir.Path() / "big", 1001);
    WriteText(dir.Path() / "file", "x");
    // Missing covers two system errors, no such entry and a parent that is not a directory; the
    // message tells them apart.
    const struct {
        const char* what;
        fs::path path;
        FileRead::Outcome outcome;
        const char* problem;
    } cases[] = {
        {"missing", dir.Path() / "none", FileRead::Outcome::Missing, "No such file or directory"},
        {"under a file", dir.Path() / "file" / "x", FileRead::Outcome::Missing, "Not a directory"},
        {"a directory", dir.Path() / "folder", FileRead::Outcome::NotRegular, "it is a directory"},
#ifndef __EMSCRIPTEN__
        {"a FIFO", fifo, FileRead::Outcome::NotRegular, "it is a FIFO"},
        {"a link to a FIFO", dir.Path() / "link-to-fifo", FileRead::Outcome::NotRegular,
         "it is a FIFO"},
#endif
        {"an endless device", "/dev/zero", FileRead::Outcome::NotRegular,
         "it is a character device"},
        {"one byte too large", dir.Path() / "big", FileRead::Outcome::TooLarge,
         "it is larger than 1000 bytes"},
#ifndef __EMSCRIPTEN__
        {"a terabyte", dir.Path() / "huge", FileRead::Outcome::TooLarge,
         "it is larger than 1000 bytes"},
#endif
    };
    for (const auto& c : cases) {
        for (bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? ", whole" : ", check"));
            FileRead read = whole ? FileRead::Whole(c.path, 1000) : FileRead::Check(c.path, 1000);
            EXPECT_EQ(read.outcome, c.outcome);
            EXPECT_EQ(read.Problem(), c.problem);
            // A refusal hands over no part of the file, even when it was too large by one byte.
            EXPECT_TRUE(read.content.empty());
        }
    }
    ::alarm(0);
}

TEST(FileRead, AFileWithoutReadPermissionIsUnreadableWithTheReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testing_support::TempDir dir;
    WriteText(dir.Path() / "locked", "secret");
    // Deleting a file needs permission on its folder, not on the file, so this does not hinder
    // clearing the directory.
    fs::permissions(dir.Path() / "locked", fs::perms::none);
    FileRead read = FileRead::Whole(dir.Path() / "locked", 1000);
    EXPECT_EQ(read.outcome, FileRead::Outcome::Unreadable);
    EXPECT_EQ(read.Problem(), "Permission denied");
}

// Files of /proc say they are empty and then read on: the limit holds by what is read too.
TEST(FileRead, AFileLongerThanItsStatedSizeStopsOneBytePastTheLimit) {
    // The stated size of 0 passes a limit of 10, so the reading itself has to stop. The 11th byte
    // proves the file too large, and nothing after it is needed.
    FileRead small = FileRead::Whole("/proc/self/status", 10);
    EXPECT_EQ(small.outcome, FileRead::Outcome::TooLarge);
    EXPECT_EQ(small.size, 11u);
    EXPECT_EQ(small.Problem(), "it is larger than 10 bytes");
    // With room enough, the read must go on to the real end instead of trusting the stated size,
    // which would give an empty text.
    FileRead whole = FileRead::Whole("/proc/self/status", 1024 * 1024);
    ASSERT_TRUE(whole.Ok()) << whole.Problem();
    EXPECT_NE(whole.content.find("Pid:"), std::string::npos);
}

}  // namespace
