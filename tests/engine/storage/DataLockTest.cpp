/*
 * Takes locks on temporary folders and checks the state, the message and the answer of
 * HeldByAnother. A lock lasts as long as its DataLock object, so the order in which objects are
 * made and destroyed is the substance of the first test. A refusal because of another holder is
 * kept apart from a folder where no lock can be had at all. The wording for a holder is tested on
 * plain text, with no lock involved.
 */
#include "engine/storage/DataLock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    const fs::path folder = dir.Path() / "not" / "made" / "yet";
    // On the heap so that it can be released in mid-test, before the scope ends.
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
        // Both locks belong to this process, so the holder named is the test itself.
        EXPECT_NE(second.Problem().find("process " + std::to_string(::getpid())), std::string::npos)
            << second.Problem();
        // True just while `second`, the refused lock, exists: it is false before and after, though
        // `first` holds the folder all along.
        EXPECT_TRUE(DataLock::HeldByAnother(folder));
        // Another spelling of the same folder must give the same answer.
        EXPECT_TRUE(DataLock::HeldByAnother(dir.Path() / "not" / "made" / "." / "yet"));
    }
    EXPECT_FALSE(DataLock::HeldByAnother(folder));
    first.reset();
    const DataLock next(folder);
    EXPECT_EQ(next.GetState(), DataLock::State::Held);
}

TEST(DataLock, WhatCannotHoldALockIsNoLockAndNotAnotherCopy) {
    testing_support::TempDir dir;
    // A directory sits where the lock file would go, so it cannot be opened for writing.
    fs::create_directories(dir.Path() / "folder" / "drop-eleven.lock");
    std::ofstream(dir.Path() / "file") << "a file where the folder goes";
    for (const fs::path& folder : {dir.Path() / "folder", dir.Path() / "file"}) {
        SCOPED_TRACE(folder);
        const DataLock lock(folder);
        EXPECT_EQ(lock.GetState(), DataLock::State::Unavailable);
        EXPECT_NE(lock.Problem(), "");
        EXPECT_FALSE(DataLock::HeldByAnother(folder));
    }
}

TEST(DataLock, TheHolderIsNamedOnlyFromAProcessId) {
    // A name needs a positive number with at most a line end after it. Trailing letters, control
    // characters and a number too big for 64 bits give an empty text, so stray content never
    // reaches a message.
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
