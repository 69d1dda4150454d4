// SafeFile's replacement and clean-up at the edges of what a folder can hold.

#include "engine/storage/SafeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::SafeFile;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary named as mkostemp names it from the template.
std::string MadeFrom(const fs::path& file, const std::string& six) {
    std::string name = fs::path(SafeFile::TemporaryTemplate(file)).filename().string();
    name.replace(name.size() - 6, 6, six);
    return name;
}

// "é" is two bytes: a name of them has a character boundary at every other byte.
std::string NameOf(std::size_t bytes, bool twoByteLetters) {
    std::string name;
    while (name.size() + (twoByteLetters ? 2 : 1) <= bytes)
        name += twoByteLetters ? "\xc3\xa9" : "n";
    name.resize(bytes, 'n');
    return name;
}

const struct NameCase {
    const char* label;
    std::size_t bytes;
    bool twoByteLetters;
} kNameCases[] = {
    {"short", 17, false},
    {"longest that needs no cut", NAME_MAX - 11, false},
    {"one byte past it", NAME_MAX - 10, false},
    {"250 bytes", 250, false},
    {"255 bytes", NAME_MAX, false},
    {"255 bytes of two-byte letters", NAME_MAX, true},
    {"254 bytes of two-byte letters", NAME_MAX - 1, true},
};

TEST(SafeFile, AnyValidNameSavesReadsBackAndLeavesNothingBeside) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        const std::string name = NameOf(c.bytes, c.twoByteLetters);
        ASSERT_EQ(name.size(), c.bytes);
        const fs::path file = dir.Path() / name;

        const std::string pattern = fs::path(SafeFile::TemporaryTemplate(file)).filename().string();
        EXPECT_LE(pattern.size(), static_cast<std::size_t>(NAME_MAX));
        EXPECT_TRUE(pattern.ends_with(".tmp-XXXXXX")) << pattern;
        EXPECT_EQ(fs::path(SafeFile::TemporaryTemplate(file)).parent_path(), dir.Path());
        if (name.size() + 11 <= NAME_MAX) {
            EXPECT_EQ(pattern, name + ".tmp-XXXXXX");
        }
        // A cut name is still whole characters: the template is valid UTF-8 when the name is.
        if (c.twoByteLetters) {
            const std::string kept = pattern.substr(0, pattern.find('~'));
            EXPECT_EQ(kept.size() % 2, 0u) << kept.size();
        }

        for (const char* content : {"first\n", "second, longer\n"}) {
            std::string error;
            ASSERT_TRUE(SafeFile::WriteAtomically(file, content, error)) << error;
            EXPECT_EQ(ReadAll(file), content);
        }
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{name});
    }
}

TEST(SafeFile, StaleTemporariesOfAnyNameGoAndNothingElse) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        const std::string name = NameOf(c.bytes, c.twoByteLetters);
        const fs::path file = dir.Path() / name;
        std::ofstream(file) << "kept";

        const std::vector<std::string> stale = {MadeFrom(file, "AbC123"), MadeFrom(file, "zzzzzz")};
        // Names a save of `file` never makes, however close.
        std::vector<std::string> lookalikes = {MadeFrom(file, "AbC12"), MadeFrom(file, "AbC-12"),
                                               MadeFrom(file, "AbC12.")};
        if (MadeFrom(file, "AbC1234").size() <= NAME_MAX)
            lookalikes.push_back(MadeFrom(file, "AbC1234"));
        const std::string pattern = fs::path(SafeFile::TemporaryTemplate(file)).filename().string();
        const std::size_t tilde = pattern.find('~');
        if (tilde != std::string::npos && name.size() + 11 > NAME_MAX) {
            // Another file's temporaries that share the kept prefix: its own name cut short,
            // and the prefix with another hash.
            const std::string prefix = pattern.substr(0, tilde);
            lookalikes.push_back(prefix + ".tmp-AbC123");
            lookalikes.push_back(prefix + "~00000000.tmp-AbC123");
        } else if (name.size() + 20 <= NAME_MAX) {
            // The long-name form of a name that needs no cut.
            lookalikes.push_back(name + "~0badf00d.tmp-AbC123");
        }
        for (const std::string& entry : stale)
            std::ofstream(dir.Path() / entry) << "half a save";
        for (const std::string& entry : lookalikes) {
            ASSERT_LE(entry.size(), static_cast<std::size_t>(NAME_MAX)) << entry;
            std::ofstream(dir.Path() / entry) << "someone else's";
        }
        // What a save makes, named right but not a regular file: never followed, never taken.
        const std::string folder = MadeFrom(file, "Folder");
        const std::string link = MadeFrom(file, "Link01");
        fs::create_directory(dir.Path() / folder);
        fs::create_symlink(file, dir.Path() / link);

        EXPECT_EQ(SafeFile::RemoveStaleTemporaries(file), 2);

        std::set<std::string> expected(lookalikes.begin(), lookalikes.end());
        expected.insert({name, folder, link});
        EXPECT_EQ(Entries(dir.Path()), expected);
        EXPECT_EQ(ReadAll(file), "kept");
    }
}

}  // namespace
