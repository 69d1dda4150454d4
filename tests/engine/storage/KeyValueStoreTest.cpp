#include "engine/storage/KeyValueStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/BitCast.h"
#include "engine/core/LogCapture.h"
#include "engine/core/MessageText.h"
#include "engine/storage/SafeFile.h"
#include "support/ChildProcess.h"
#include "support/ReadBytes.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

/// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kvs-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        // Tests take permissions away; give them back so everything can be removed.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path File() const { return path_ / "preferences.store"; }

private:
    fs::path path_;
};

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

using testing_support::ReadBytes;

void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

/// The bytes of a file, or for a directory its entries and their bytes, so that a moved
/// directory can be compared with what it held before.
std::string Snapshot(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::add, ec);
    if (!fs::is_directory(path)) return ReadBytes(path);
    std::string out = "<directory>";
    for (const auto& entry : fs::directory_iterator(path)) {
        out += "\n" + entry.path().filename().string() + ":" + Snapshot(entry.path());
    }
    return out;
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Describe(const LogCapture& log) {
    std::string out;
    for (const auto& line : log.Lines())
        out += "\n  " + line.text;
    return out;
}

std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// ---------------------------------------------------------------------------------------------
// Values, kinds and keys

TEST(KeyValueStore, ValuesAndAwkwardKeysSurviveSaveAndReopen) {
    const std::vector<int> ints = {
        0, 1, -1, 42, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    const std::vector<float> floats = {1.5f,
                                       -0.0f,
                                       0.1f,
                                       -123456.789f,
                                       3.14159274f,
                                       std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::nextafter(1.0f, 2.0f)};
    using namespace std::string_literals;
    const std::vector<std::string> keys = {
        ""s,
        " "s,
        "two words"s,
        "line\nbreak"s,
        "cr\r\nlf"s,
        "tab\t"s,
        "="s,
        "a=b"s,
        "%"s,
        "%41"s,
        "%zz"s,
        "caf\xC3\xA9"s,
        "\xE6\x97\xA5"s,
        "\xFF\xFE"s,
        "nul\0in"s,
        "i x 1"s,
        "end 0 0"s,
        std::string(600, 'k'),
    };
    // Every awkward key is stored bare and inside longer keys of both kinds, so that escaping
    // is tried at the start, the end and in the middle of a key.
    TempDir dir;
    const fs::path file = dir.Path() / "not" / "yet" / "there" / "preferences.store";
    LogCapture log;
    {
        KeyValueStore store(file);
        for (std::size_t i = 0; i < ints.size(); ++i)
            store.SetInt("int " + std::to_string(i), ints[i]);
        for (std::size_t i = 0; i < floats.size(); ++i) {
            store.SetFloat("float " + std::to_string(i), floats[i]);
        }
        store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            store.SetInt("int:" + keys[i], static_cast<int>(i) * 1000 - 7);
            store.SetFloat("float:" + keys[i], static_cast<float>(i) + 0.25f);
            store.SetInt(keys[i], static_cast<int>(i) + 1);
        }
        ASSERT_TRUE(store.Save());
    }
    KeyValueStore reopened(file);
    EXPECT_TRUE(log.Lines().empty()) << Describe(log);
    EXPECT_EQ(reopened.Path(), file);
    for (std::size_t i = 0; i < ints.size(); ++i) {
        EXPECT_EQ(reopened.GetInt("int " + std::to_string(i), 99), ints[i]);
    }
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // Bit patterns, so that -0 and the last bit of the mantissa count.
        EXPECT_EQ(engine::BitCast<std::uint32_t>(reopened.GetFloat("float " + std::to_string(i))),
                  engine::BitCast<std::uint32_t>(floats[i]))
            << "value " << floats[i];
    }
    EXPECT_TRUE(std::isnan(reopened.GetFloat("nan")));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE("key #" + std::to_string(i));
        EXPECT_EQ(reopened.GetInt(keys[i]), static_cast<int>(i) + 1);
        EXPECT_EQ(reopened.GetInt("int:" + keys[i]), static_cast<int>(i) * 1000 - 7);
        EXPECT_EQ(reopened.GetFloat("float:" + keys[i]), static_cast<float>(i) + 0.25f);
    }
    // A key with an embedded NUL must not collide with its prefix.
    EXPECT_FALSE(reopened.HasKey("nul"));
}

TEST(KeyValueStore, IntsAndFloatsAreKeptApart) {
    TempDir dir;
    LogCapture log;
    {
        KeyValueStore store(dir.File());
        EXPECT_EQ(store.GetInt("missing"), 0);
        EXPECT_EQ(store.GetInt("missing", 5), 5);
        EXPECT_EQ(store.GetFloat("missing", 2.5f), 2.5f);
        store.SetInt("lives", 3);
        store.SetFloat("volume", 0.75f);
        store.SetInt("changes kind", 10);
        store.SetFloat("changes kind", 10.5f);
        ASSERT_TRUE(store.Save());
    }
    KeyValueStore store(dir.File());
    EXPECT_EQ(store.GetInt("lives", -1), 3);
    EXPECT_EQ(store.GetFloat("lives", -1.0f), -1.0f);
    EXPECT_EQ(store.GetFloat("volume", -1.0f), 0.75f);
    EXPECT_EQ(store.GetInt("volume", -1), -1);
    EXPECT_EQ(store.GetFloat("changes kind"), 10.5f);
    EXPECT_EQ(store.GetInt("changes kind", -1), -1);
    EXPECT_TRUE(store.HasKey("lives"));
    EXPECT_TRUE(store.HasKey("volume"));
    EXPECT_TRUE(log.Lines().empty()) << Describe(log);
}

TEST(KeyValueStore, KeysAreCaseSensitive) {
    TempDir dir;
    {
        KeyValueStore store(dir.File());
        store.SetInt("score", 1);
        store.SetInt("Score", 2);
        store.SetInt("SCORE", 3);
        store.DeleteKey("Score");
        ASSERT_TRUE(store.Save());
    }
    KeyValueStore store(dir.File());
    EXPECT_EQ(store.GetInt("score"), 1);
    EXPECT_FALSE(store.HasKey("Score"));
    EXPECT_EQ(store.GetInt("SCORE"), 3);
    EXPECT_FALSE(store.HasKey("sCORE"));
}

TEST(KeyValueStore, DeletionsReachTheFile) {
    TempDir dir;
    LogCapture log;
    {
        KeyValueStore store(dir.File());
        store.SetInt("a", 1);
        store.SetFloat("b", 2.0f);
        store.SetInt("c", 3);
        ASSERT_TRUE(store.Save());
        store.DeleteKey("b");
        store.DeleteKey("never there");
        ASSERT_TRUE(store.Save());
    }
    {
        KeyValueStore store(dir.File());
        EXPECT_TRUE(store.HasKey("a"));
        EXPECT_FALSE(store.HasKey("b"));
        EXPECT_EQ(store.GetInt("c"), 3);
        store.DeleteAll();
        EXPECT_FALSE(store.HasKey("a"));
        ASSERT_TRUE(store.Save());
    }
    KeyValueStore store(dir.File());
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_FALSE(store.HasKey("c"));
    EXPECT_TRUE(log.Lines().empty()) << Describe(log);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"preferences.store"});
}

// ---------------------------------------------------------------------------------------------
// Damaged files

/// A good file with a few entries, as the store writes it.
std::string GoodFileBytes() {
    TempDir dir;
    KeyValueStore store(dir.File());
    store.SetInt("alpha", 12345);
    store.SetFloat("beta", 2.5f);
    store.SetInt("gamma", 7);
    EXPECT_TRUE(store.Save());
    return ReadBytes(dir.File());
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

/// CRC-32 as used by zip and PNG, written out here so that the tests can make files whose
/// checksum is right but whose content is not.
std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// `entries` under the current header, closed by an end line that matches them.
std::string Sealed(const std::string& entries, int count) {
    const std::string body = "drop-eleven-store 1\n" + entries;
    char end[32];
    std::snprintf(end, sizeof end, "end %d %08x\n", count, static_cast<unsigned>(Crc32(body)));
    return body + end;
}

TEST(KeyValueStore, ReadsAHandWrittenFileInTheDocumentedFormat) {
    ASSERT_EQ(Crc32("123456789"), 0xCBF43926u);
    TempDir dir;
    WriteBytes(dir.File(), Sealed("i  1\n"
                                  "i best%20score 2048\n"
                                  "i caf%c3%A9 -5\n"
                                  "f neg%20zero -0\n"
                                  "f volume 0.8\n"
                                  "f far inf\n",
                                  6));
    LogCapture log;
    KeyValueStore store(dir.File());
    EXPECT_TRUE(log.Lines().empty()) << Describe(log);
    EXPECT_EQ(store.GetInt(""), 1);
    EXPECT_EQ(store.GetInt("best score"), 2048);
    EXPECT_EQ(store.GetInt("caf\xC3\xA9"), -5);
    EXPECT_TRUE(std::signbit(store.GetFloat("neg zero", 1.0f)));
    EXPECT_EQ(store.GetFloat("volume"), 0.8f);
    EXPECT_EQ(store.GetFloat("far"), std::numeric_limits<float>::infinity());
}

struct DamageCase {
    const char* name;
    // Puts the damaged thing at `file`, given the bytes of a good file.
    std::function<void(const fs::path& file, const std::string& good)> damage;
};

void WriteDamaged(const fs::path& file, const std::string& bytes) {
    WriteBytes(file, bytes);
}

const DamageCase kDamageCases[] = {
    {"Garbage",
     [](const fs::path& f, const std::string&) {
         WriteDamaged(f,
                      "\x7f"
                      "ELF\x01\x02 junk\nvolume = 3\n");
     }},
    {"Empty", [](const fs::path& f, const std::string&) { WriteDamaged(f, ""); }},
    {"TruncatedMidLine",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, good.substr(0, good.size() / 2));
     }},
    // Every remaining line is well formed; only the missing end line gives it away.
    {"TruncatedAtLineEnd",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, good.substr(0, good.rfind('\n', good.size() - 2) + 1));
     }},
    // Still well formed, so only the checksum can tell.
    {"ValueDigitChanged",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, Replaced(good, "12345", "12346"));
     }},
    {"BitFlippedInKey",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, Replaced(good, "beta", "bdta"));
     }},
    // The checksum does not cover the end line, so its count must be checked on its own.
    {"EndLineCountWrong",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, Replaced(good, "end 3 ", "end 4 "));
     }},
    {"LineAfterEndLine",
     [](const fs::path& f, const std::string& good) { WriteDamaged(f, good + "i extra 1\n"); }},
    {"NewerVersion",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, Replaced(good, "drop-eleven-store 1\n", "drop-eleven-store 2\n"));
     }},
    // Sealed with a matching checksum, so the lines themselves must be checked.
    {"DuplicateKey",
     [](const fs::path& f, const std::string&) {
         WriteDamaged(f, Sealed("i alpha 1\ni alpha 2\n", 2));
     }},
    {"IntOutOfRange",
     [](const fs::path& f, const std::string&) {
         WriteDamaged(f, Sealed("i alpha 2147483648\n", 1));
     }},
    {"FloatNotANumber",
     [](const fs::path& f, const std::string&) { WriteDamaged(f, Sealed("f beta 2.5x\n", 1)); }},
    {"UnknownKind",
     [](const fs::path& f, const std::string&) { WriteDamaged(f, Sealed("s alpha 1\n", 1)); }},
    {"BrokenEscape",
     [](const fs::path& f, const std::string&) { WriteDamaged(f, Sealed("i al%4g 1\n", 1)); }},
    {"RawByteInKey",
     [](const fs::path& f, const std::string&) { WriteDamaged(f, Sealed("i al\tpha 1\n", 1)); }},
    // Larger than any file the store writes: not ours, whatever it holds (sparse, so cheap).
    {"LargerThanTheLimit",
     [](const fs::path& f, const std::string& good) {
         WriteDamaged(f, good);
         fs::resize_file(f, SafeFile::kLimitBytes + 1);
     }},
};

void PrintTo(const DamageCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class KeyValueStoreDamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(KeyValueStoreDamagedFile, IsMovedAsideIntactAndReplacedByTheNextSave) {
    TempDir dir;
    const fs::path file = dir.File();
    GetParam().damage(file, GoodFileBytes());
    const std::string before = Snapshot(file);

    LogCapture log;
    KeyValueStore store(file);
    EXPECT_FALSE(store.HasKey("alpha"));
    EXPECT_EQ(store.GetInt("alpha", -1), -1);
    EXPECT_EQ(store.GetFloat("beta", -1.0f), -1.0f);

    const auto names = Entries(dir.Path());
    ASSERT_EQ(names.size(), 1u) << "expected only the moved file";
    ASSERT_TRUE(names[0].starts_with("preferences.store.damaged-")) << names[0];
    const fs::path aside = dir.Path() / names[0];
    ASSERT_EQ(log.Count(LogLevel::Warning), 1u) << Describe(log);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, Quoted(file))) << Describe(log);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, Quoted(aside))) << Describe(log);
    EXPECT_EQ(log.Lines().size(), 1u) << Describe(log);

    store.SetInt("fresh", 1);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Snapshot(aside), before);
    log.Clear();
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.GetInt("fresh"), 1);
    EXPECT_TRUE(log.Lines().empty()) << Describe(log);
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(KeyValueStore, KeyValueStoreDamagedFile, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

std::string UtcStamp(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

TEST(KeyValueStore, MovingAsideNeverReplacesAnEarlierFile) {
    TempDir dir;
    const fs::path file = dir.File();
    // Likely taken names for this second and the next; if the clock moves on further the test
    // still checks that nothing was replaced, it only stops forcing the clash.
    const std::time_t now = std::time(nullptr);
    std::vector<std::pair<fs::path, std::string>> kept;
    for (std::time_t when : {now, now + 1}) {
        const fs::path decoy = file.string() + ".damaged-" + UtcStamp(when);
        WriteBytes(decoy, "decoy " + UtcStamp(when));
        kept.emplace_back(decoy, "decoy " + UtcStamp(when));
    }
    LogCapture log;
    for (const char* bytes : {"first damaged", "second damaged"}) {
        WriteBytes(file, bytes);
        KeyValueStore store(file);
        EXPECT_FALSE(fs::exists(file));
        kept.emplace_back(fs::path(), bytes);
    }
    EXPECT_EQ(log.Count(LogLevel::Warning), 2u) << Describe(log);

    std::vector<std::string> found;
    for (const auto& name : Entries(dir.Path()))
        found.push_back(ReadBytes(dir.Path() / name));
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : kept) {
        if (!path.empty()) {
            EXPECT_EQ(ReadBytes(path), bytes);
        }
        expected.push_back(bytes);
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

TEST(KeyValueStore, DamagedFileThatCannotBeMovedAsideIsNeverOverwritten) {
    TempDir dir;
    // With NAME_MAX at 255 a '.damaged-<stamp>' name for it cannot exist, so moving it aside
    // fails even for root, while a temporary file next to it still fits: only the store's own
    // refusal keeps Save from replacing it.
    const fs::path file = dir.Path() / std::string(240, 'p');
    const std::string damaged = "not a store\n";
    WriteBytes(file, damaged);

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        LogCapture log;
        KeyValueStore store(file);
        ASSERT_EQ(log.Count(LogLevel::Warning), 1u) << Describe(log);
        // A path that long is shown cut, as every message shows a path.
        ASSERT_GT(file.string().size(), engine::MessageText::kMostShownOfPath);
        EXPECT_TRUE(log.Contains(
            LogLevel::Warning,
            "\"" + file.string().substr(0, engine::MessageText::kMostShownOfPath) + "...\""))
            << Describe(log);
        EXPECT_FALSE(store.HasKey("anything"));

        store.SetInt("level", 4);
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << "the open said it: " << Describe(log);
        EXPECT_EQ(store.GetInt("level"), 4);
        EXPECT_EQ(ReadBytes(file), damaged);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{file.filename().string()});
    }
}

// ---------------------------------------------------------------------------------------------
// Saves that cannot happen

struct SaveFailureCase {
    const char* name;
    // Where the store lives, under the test's directory.
    fs::path relativeFile;
    // Makes saving there impossible; `undo` makes it possible again.
    std::function<void(const fs::path& root)> block;
    std::function<void(const fs::path& root)> undo;
    bool needsNonRoot = false;
    // Otherwise the store is already open when saving becomes impossible.
    bool blockBeforeOpen = false;
};

const SaveFailureCase kSaveFailureCases[] = {
    {"ParentIsARegularFile", "blocker/data/preferences.store",
     [](const fs::path& root) { WriteBytes(root / "blocker", "a file, not a folder"); },
     [](const fs::path& root) { fs::remove(root / "blocker"); }, false, true},
    {"DirectoryWhereTheFileGoes", "preferences.store",
     [](const fs::path& root) {
         fs::create_directory(root / "preferences.store");
         WriteBytes(root / "preferences.store" / "inside", "x");
     },
     [](const fs::path& root) { fs::remove_all(root / "preferences.store"); }},
    {"ReadOnlyDirectory", "ro/preferences.store",
     [](const fs::path& root) {
         fs::create_directory(root / "ro");
         fs::permissions(root / "ro", fs::perms(0500));
     },
     [](const fs::path& root) { fs::permissions(root / "ro", fs::perms(0700)); }, true},
};

void PrintTo(const SaveFailureCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class KeyValueStoreSaveFailure : public testing::TestWithParam<SaveFailureCase> {};

TEST_P(KeyValueStoreSaveFailure, WarnsKeepsValuesAndSucceedsOnceFixed) {
    if (GetParam().needsNonRoot && RunningAsRoot()) GTEST_SKIP() << "permissions do not bite root";
    TempDir dir;
    const fs::path file = dir.Path() / GetParam().relativeFile;
    if (GetParam().blockBeforeOpen) GetParam().block(dir.Path());
    LogCapture log;
    KeyValueStore store(file);
    store.SetInt("level", 7);
    store.SetFloat("volume", 0.25f);
    if (!GetParam().blockBeforeOpen) GetParam().block(dir.Path());

    EXPECT_FALSE(store.Save());
    ASSERT_EQ(log.Count(LogLevel::Warning), 1u) << Describe(log);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, Quoted(file))) << Describe(log);
    EXPECT_EQ(store.GetInt("level"), 7);
    EXPECT_EQ(store.GetFloat("volume"), 0.25f);
    if (fs::is_directory(file.parent_path())) {
        for (const auto& name : Entries(file.parent_path())) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
        }
    }

    GetParam().undo(dir.Path());
    ASSERT_TRUE(store.Save()) << Describe(log);
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.GetInt("level"), 7);
    EXPECT_EQ(reopened.GetFloat("volume"), 0.25f);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << Describe(log);
}

INSTANTIATE_TEST_SUITE_P(KeyValueStore, KeyValueStoreSaveFailure,
                         testing::ValuesIn(kSaveFailureCases),
                         [](const testing::TestParamInfo<SaveFailureCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Saves cut short

constexpr int kCrashKeys = 4000;

std::string CrashKey(int i) {
    // Some keys need escaping so that the cut can land inside an escape too.
    return (i % 7 == 0 ? "slot\n" : "slot ") + std::to_string(i);
}

/// Writes every key for `generation`; ints and floats alternate.
void FillGeneration(KeyValueStore& store, int generation) {
    for (int i = 0; i < kCrashKeys; ++i) {
        if (i % 2 == 0) {
            store.SetInt(CrashKey(i), generation);
        } else {
            store.SetFloat(CrashKey(i), static_cast<float>(generation) + 0.5f);
        }
    }
    store.SetInt("generation", generation);
}

/// Empty when every key belongs to `generation`, else the first one that does not.
std::string MixedGenerations(const KeyValueStore& store, int generation) {
    for (int i = 0; i < kCrashKeys; ++i) {
        const bool good = i % 2 == 0 ? store.GetInt(CrashKey(i), -1) == generation
                                     : store.GetFloat(CrashKey(i), -1.0f) ==
                                           static_cast<float>(generation) + 0.5f;
        if (!good)
            return "key #" + std::to_string(i) + " is not of generation " +
                   std::to_string(generation);
    }
    return {};
}

// Killing a saving process needs processes of our own: not in a page.
#ifdef __linux__
[[noreturn]] void SaveForever(const fs::path& file, int readyFd) {
    // A stuck child must not outlive the test run.
    ::alarm(20);
    KeyValueStore store(file);
    int generation = store.GetInt("generation");
    for (bool first = true;; first = false) {
        FillGeneration(store, ++generation);
        if (!store.Save()) ::_exit(2);
        if (first && ::write(readyFd, "s", 1) != 1) ::_exit(3);
    }
}

TEST(KeyValueStoreCrash, SaveKilledMidwayLeavesTheOldOrTheNewWholeFile) {
    TempDir dir;
    const fs::path file = dir.File();
    {
        KeyValueStore store(file);
        FillGeneration(store, 0);
        ASSERT_TRUE(store.Save());
    }

    int lastGeneration = 0;
    int roundsWithLeftovers = 0;
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            SaveForever(file, ready[1]);
        }
        ::close(ready[1]);
        // Wait until the child is in its save loop, then let it run a varying while.
        char byte = 0;
        const ssize_t got = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        if (got == 1) ::usleep(static_cast<useconds_t>(1000 + (round * 7919) % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 1) << "child could not save, exit status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        if (Entries(dir.Path()).size() > 1) ++roundsWithLeftovers;
        LogCapture log;
        // As the game starts once it holds the folder's lock.
        SafeFile::RemoveStaleTemporaries(file);
        KeyValueStore store(file);
        ASSERT_TRUE(log.Lines().empty()) << Describe(log);
        const int generation = store.GetInt("generation", -1);
        ASSERT_GE(generation, lastGeneration);
        ASSERT_EQ(MixedGenerations(store, generation), "");
        lastGeneration = generation;
        // Leftover temporary files are cleared at the start, so none pile up.
        ASSERT_EQ(Entries(dir.Path()), std::vector<std::string>{"preferences.store"});
    }
    EXPECT_GT(lastGeneration, 0);
    RecordProperty("rounds_killed_mid_save", roundsWithLeftovers);
    RecordProperty("generations_saved", lastGeneration);
}

// A deterministic companion to the timed kills above: the child is stopped at the entry and the
// exit of every system call one Save makes (temporary file, write, fsync, close, rename, the
// directory's fsync and whatever the allocator asks for in between) and killed at each in turn.
// Before the rename has run the old file must be there, from then on the new one, always whole.

struct SyscallStop {
    long number;  // at the entry; the exit repeats its entry's number
    bool entry;
};

struct TracedSave {
    // Stops seen before the kill, or all of them when the save ran to its end.
    std::vector<SyscallStop> stops;
    bool killed = false;
    int status = 0;  // waitpid's, when it ran to its end
};

constexpr int kCannotTrace = 77;

bool IsRename(long number) {
#ifdef SYS_rename
    if (number == SYS_rename) return true;
#endif
    return number == SYS_renameat || number == SYS_renameat2;
}

bool IsSync(long number) {
    return number == SYS_fsync || number == SYS_fdatasync;
}

/// Forks a child that opens `file`, stores the next generation and saves it under ptrace; kills
/// it at stop number `killAt` (1-based), or lets it finish when there are fewer.
TracedSave TraceSave(const fs::path& file, std::size_t killAt) {
    TracedSave result;
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (child == 0) {
        ::alarm(20);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kCannotTrace);
        KeyValueStore store(file);
        FillGeneration(store, store.GetInt("generation") + 1);
        // Everything before this is setup; the tracer counts from here.
        ::raise(SIGSTOP);
        ::_exit(store.Save() ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSTOPPED(status)) {
        result.status = status;
        return result;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int forward = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, forward);
        forward = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            result.status = status;
            return result;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            forward = WSTOPSIG(status);  // a real signal, not a system call stop
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
        const bool entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
        const long number = entry                  ? static_cast<long>(info.entry.nr)
                            : result.stops.empty() ? -1
                                                   : result.stops.back().number;
        result.stops.push_back({number, entry});
        if (result.stops.size() == killAt) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.killed = true;
            return result;
        }
    }
}

/// True when the stops include the exit of a rename, that is the new file is in place.
bool RenameDone(const std::vector<SyscallStop>& stops) {
    return std::any_of(stops.begin(), stops.end(), [](const SyscallStop& stop) {
        return !stop.entry && IsRename(stop.number);
    });
}

TEST(KeyValueStoreCrash, SaveKilledAtEachOfItsSystemCallsLeavesTheOldOrTheNewWholeFile) {
    TempDir dir;
    const fs::path file = dir.File();
    {
        KeyValueStore store(file);
        FillGeneration(store, 1);
        ASSERT_TRUE(store.Save());
    }

    // One whole save first, to learn its steps.
    const TracedSave whole = TraceSave(file, std::numeric_limits<std::size_t>::max());
    if (WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == kCannotTrace)
        GTEST_SKIP() << "ptrace is not permitted here";
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
    {
        KeyValueStore store(file);
        ASSERT_EQ(store.GetInt("generation"), 2);
    }
    // The steps that matter, in their order: a sync of the temporary file, the rename, then
    // the directory's sync.
    std::vector<long> entries;
    for (const SyscallStop& stop : whole.stops) {
        if (stop.entry) entries.push_back(stop.number);
    }
    const auto rename = std::find_if(entries.begin(), entries.end(), IsRename);
    ASSERT_NE(rename, entries.end());
    EXPECT_TRUE(std::any_of(entries.begin(), rename, IsSync)) << "file synced before the rename";
    EXPECT_TRUE(std::any_of(rename, entries.end(), IsSync)) << "directory synced after it";
    EXPECT_TRUE(std::find(entries.begin(), rename, SYS_write) != rename) << "written before it";

    // How many system calls a save makes varies a little with the allocator, so the kills go on
    // until a save outlasts them: that last one runs to its end.
    int generation = 2;
    int killedAfterRename = 0;
    std::size_t killAt = 1;
    for (bool finished = false; !finished; ++killAt) {
        ASSERT_LT(killAt, 1000u) << "the save never ended";
        const TracedSave cut = TraceSave(file, killAt);
        finished = !cut.killed;
        if (finished) {
            ASSERT_TRUE(WIFEXITED(cut.status) && WEXITSTATUS(cut.status) == 0) << cut.status;
        }
        const SyscallStop at = cut.stops.empty() ? SyscallStop{-1, true} : cut.stops.back();
        SCOPED_TRACE(finished ? "not killed"
                              : "killed at the " + std::string(at.entry ? "entry" : "exit") +
                                    " of system call " + std::to_string(at.number) + ", stop " +
                                    std::to_string(killAt));
        if (RenameDone(cut.stops)) {
            ++generation;
            if (!finished) ++killedAfterRename;
        }

        LogCapture log;
        SafeFile::RemoveStaleTemporaries(file);
        KeyValueStore store(file);
        ASSERT_TRUE(log.Lines().empty()) << Describe(log);
        ASSERT_EQ(store.GetInt("generation", -1), generation);
        ASSERT_EQ(MixedGenerations(store, generation), "");
        ASSERT_EQ(Entries(dir.Path()), std::vector<std::string>{"preferences.store"});
    }
    EXPECT_GE(killAt, whole.stops.size() / 2);
    // The kills after the rename but before the directory's sync count too.
    EXPECT_GE(killedAfterRename, 3);
    RecordProperty("kill_points", static_cast<int>(killAt - 2));
}

#endif  // __linux__

// ---------------------------------------------------------------------------------------------
// A full disk

using testing_support::InChild;

// RLIMIT_FSIZE makes writes past the limit fail with EFBIG (SIGXFSZ ignored), as a full disk
// fails them with ENOSPC, and unlike file permissions it binds root too.
TEST(KeyValueStore, SaveOnAFullDiskWarnsOnceKeepsTheOldFileAndTheValues) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "no fork and no file-size limit under node";
#endif
    TempDir dir;
    const fs::path file = dir.File();
    {
        KeyValueStore store(file);
        FillGeneration(store, 1);
        ASSERT_TRUE(store.Save());
    }
    const std::string old = ReadBytes(file);
    ASSERT_GT(old.size(), 8192u);

    const std::string report = InChild([&]() -> std::string {
        KeyValueStore store(file);
        FillGeneration(store, 2);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t previous = limit.rlim_cur;
        ::signal(SIGXFSZ, SIG_IGN);
        limit.rlim_cur = 4096;  // well below the store's size: no new copy fits
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";

        LogCapture log;
        std::string problems;
        if (store.Save()) problems += "\nSave reported success";
        if (log.Count(LogLevel::Warning) != 1 || log.Lines().size() != 1)
            problems += "\nnot one warning:" + Describe(log);
        if (!log.Contains(LogLevel::Warning, Quoted(file)))
            problems += "\nthe warning does not name the file:" + Describe(log);
        if (ReadBytes(file) != old) problems += "\nthe old file was changed";
        if (Entries(dir.Path()) != std::vector<std::string>{"preferences.store"})
            problems += "\na temporary file was left behind";
        if (std::string mixed = MixedGenerations(store, 2); !mixed.empty())
            problems += "\nin memory: " + mixed;

        // Play goes on, and once there is room again the values reach the disk.
        limit.rlim_cur = previous;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return problems + "\nsetrlimit failed";
        if (!store.Save()) problems += "\nthe save failed once there was room";
        if (log.Lines().size() != 1) problems += "\nmore warnings:" + Describe(log);
        return problems;
    });
    EXPECT_EQ(report, "");
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.GetInt("generation"), 2);
    EXPECT_EQ(MixedGenerations(reopened, 2), "");
}

// ---------------------------------------------------------------------------------------------
// Where the file lives

/// Sets an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(KeyValueStore, DefaultFileIsInTheGivenOrTheGamesDataFolder) {
    TempDir dir;
    EXPECT_EQ(KeyValueStore::DefaultFile(dir.Path() / "data"),
              dir.Path() / "data" / "preferences.store");

    // A browser build's SDL names a fixed /libsdl/ folder instead: under node, at the root of
    // the machine.
#ifndef __EMSCRIPTEN__
    // SDL creates the folder it names, so point both of its sources away from the real home.
    const ScopedEnv home("HOME", dir.Path().string());
    const ScopedEnv xdg("XDG_DATA_HOME", (dir.Path() / "xdg").string());
    EXPECT_EQ(KeyValueStore::DefaultFile(),
              dir.Path() / "xdg" / "drop-eleven" / "preferences.store");
#endif
}

}  // namespace
}  // namespace engine
