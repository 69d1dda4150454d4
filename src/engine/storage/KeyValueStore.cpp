// File format (UTF-8 agnostic text, '\n' line ends, every line ends with '\n'):
//
//   drop-eleven-store 1
//   i <key> <int>            one line per entry, keys in byte order
//   f <key> <float>
//   end <entry count> <crc32>
//
// The first line names the format and its version. <key> is the raw key with every byte outside
// '!'..'~', and '%' itself, written as %XX (two hex digits), so no key can hold a space or a line
// break and any byte sequence (including an empty key) round-trips. <int> is decimal; <float> is
// the shortest decimal form that reads back to the same float (FloatText), or inf / -inf /
// nan / -nan. The last line carries the number of entry lines and the CRC-32 (IEEE, as in zip and
// PNG; 8 lowercase hex digits) of every byte before it, so a truncated or altered file is
// recognised as damaged instead of being half-read.

#include "engine/storage/KeyValueStore.h"

#include <SDL.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "engine/core/BitCast.h"
#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/storage/CheckedText.h"
#include "engine/storage/FileRead.h"
#include "engine/storage/FloatText.h"
#include "engine/storage/SafeFile.h"
#include "engine/storage/SaveWarnings.h"

namespace engine {

static_assert(sizeof(int) == sizeof(std::int32_t), "the store keeps 32-bit ints");
static_assert(sizeof(float) == sizeof(std::uint32_t), "the store keeps 32-bit floats");

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "drop-eleven-store";
constexpr int kVersion = 1;
constexpr std::string_view kFileName = "preferences.store";

using ValueMap = std::map<std::string, std::variant<std::int32_t, float>, std::less<>>;

bool IsPlain(unsigned char byte) {
    return byte > ' ' && byte <= '~' && byte != '%';
}

void AppendEscaped(std::string& out, std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : key) {
        const auto byte = static_cast<unsigned char>(ch);
        if (IsPlain(byte)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xFu];
        }
    }
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (IsPlain(byte)) {
            key += text[i];
            continue;
        }
        if (byte != '%' || i + 2 >= text.size()) return {};
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return {};
        key += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return key;
}

bool ParseWhole(std::string_view text, std::int32_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool ParseWhole(std::string_view text, float& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = FloatText::Parse(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

void AppendNumber(std::string& out, std::int32_t value) {
    std::array<char, 16> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void AppendNumber(std::string& out, float value) {
    out += FloatText::Format(value);
}

/// Why `content` is not a good store file, or nothing when it is (then `values` holds it).
std::optional<std::string> Parse(std::string_view content, ValueMap& values) {
    auto framed =
        CheckedText::Unframe(content, [](std::string_view header) -> CheckedText::Problem {
            const std::string expected = std::string(kHeader) + " " + std::to_string(kVersion);
            if (header == expected) return {};
            // Saved by an editor that writes CR LF: the CR must not reach the terminal either.
            if (header == expected + "\r") return "CR LF line ends, which the game never writes";
            if (header.starts_with(std::string(kHeader) + " ")) {
                return "unsupported version " +
                       MessageText::Quoted(header.substr(kHeader.size() + 1));
            }
            return "not a store file (bad first line)";
        });
    if (auto* problem = std::get_if<std::string>(&framed)) return *problem;
    return CheckedText::ForEachLine(
        std::get<CheckedText::Framed>(framed), "entries",
        [&](std::string_view line, std::size_t lineNumber) -> CheckedText::Problem {
            const std::string where = "line " + std::to_string(lineNumber) + ": ";
            const std::size_t first = line.find(' ');
            const std::size_t last = line.rfind(' ');
            // The kind is one letter; the key between the two spaces may be empty.
            if (first != 1 || last == first) return where + "malformed";
            const auto key = Unescape(line.substr(first + 1, last - first - 1));
            if (!key) return where + "bad key";
            const std::string_view valueText = line.substr(last + 1);
            std::variant<std::int32_t, float> value;
            if (line[0] == 'i') {
                std::int32_t number = 0;
                if (!ParseWhole(valueText, number)) return where + "bad int";
                value = number;
            } else if (line[0] == 'f') {
                float number = 0.0f;
                if (!ParseWhole(valueText, number)) return where + "bad float";
                value = number;
            } else {
                return where + "unknown kind";
            }
            if (!values.emplace(*key, value).second) return where + "duplicate key";
            return {};
        });
}

std::string Serialize(const ValueMap& values) {
    std::string out;
    out.reserve(32 + values.size() * 32);
    out += kHeader;
    out += ' ';
    AppendNumber(out, kVersion);
    out += '\n';
    for (const auto& [key, value] : values) {
        out += std::holds_alternative<float>(value) ? "f " : "i ";
        AppendEscaped(out, key);
        out += ' ';
        std::visit([&out](auto number) { AppendNumber(out, number); }, value);
        out += '\n';
    }
    CheckedText::AppendEndLine(out, values.size());
    return out;
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path file, Access access) : file_(std::move(file)) {
    keepOff_ = access != Access::ReadWrite;
    if (access != Access::None) Load();
}

KeyValueStore::~KeyValueStore() {
    if (queue_) WaitForSaves();
}

void KeyValueStore::Load() {
    FileRead read = SafeFile::Read(file_);
    std::string problem;
    switch (read.outcome) {
        case FileRead::Outcome::Missing:
            // Nothing saved yet (or nothing could be: a path component is a file); Save reports it.
            return;
        case FileRead::Outcome::Unreadable:
        case FileRead::Outcome::NotRegular:
            // Not damaged: the player's data may well be in there. Saving over it would lose it.
            keepOff_ = true;
            Log::Warning("KeyValueStore: cannot read " + SafeFile::Quoted(file_) + " (" +
                         read.Problem() +
                         "); started from defaults and left it as it is: nothing is saved over it "
                         "this run");
            return;
        case FileRead::Outcome::TooLarge:
            // Never written by us (Save refuses that much), and moving it aside keeps every byte.
            problem = read.Problem();
            break;
        case FileRead::Outcome::Read:
            if (auto damage = Parse(read.content, values_)) {
                problem = *damage;
                break;
            }
            savedGeneration_ = generation_;
            return;
    }
    values_.clear();

    if (keepOff_) {
        Log::Warning("KeyValueStore: " + SafeFile::Quoted(file_) + " is damaged (" + problem +
                     "); started from defaults and left it to the copy of the game that saves "
                     "there");
        return;
    }
    std::string moveError;
    if (const auto aside = SafeFile::MoveAside(file_, moveError)) {
        Log::Warning("KeyValueStore: " + SafeFile::Quoted(file_) + " is damaged (" + problem +
                     "); moved it to " + SafeFile::Quoted(*aside) + " and started from defaults");
        return;
    }
    keepOff_ = true;
    Log::Warning("KeyValueStore: " + SafeFile::Quoted(file_) + " is damaged (" + problem +
                 ") and could not be moved aside (" + moveError +
                 "); left it as it was, started from defaults and will not save over it");
}

void KeyValueStore::Reload(Access access) {
    WaitForSaves();
    values_.clear();
    savedGeneration_.reset();
    keepOff_ = access != Access::ReadWrite;
    // Before the load, which records the generation the file holds.
    Changed();
    if (access != Access::None) Load();
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const auto* value = std::get_if<std::int32_t>(&it->second);
    return value ? *value : defaultValue;
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const auto* value = std::get_if<float>(&it->second);
    return value ? *value : defaultValue;
}

void KeyValueStore::Set(std::string_view key, Value value) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), value);
        Changed();
        return;
    }
    // Compare bits so that -0 versus 0 and NaN payloads count as changes.
    const auto bits = [](const Value& v) {
        return std::visit([](auto number) { return BitCast<std::uint32_t>(number); }, v);
    };
    if (it->second.index() != value.index() || bits(it->second) != bits(value)) {
        it->second = value;
        Changed();
    }
}

void KeyValueStore::SetInt(std::string_view key, int value) {
    Set(key, static_cast<std::int32_t>(value));
}

void KeyValueStore::SetFloat(std::string_view key, float value) {
    Set(key, value);
}

bool KeyValueStore::HasKey(std::string_view key) const {
    return values_.contains(key);
}

void KeyValueStore::DeleteKey(std::string_view key) {
    const auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    Changed();
}

void KeyValueStore::DeleteAll() {
    if (values_.empty()) return;
    values_.clear();
    Changed();
}

bool KeyValueStore::Failed(const std::string& why) {
    if (SaveWarnings::First(file_, why)) {
        Log::Warning("KeyValueStore: could not save " + SafeFile::Quoted(file_) + ": " + why);
    }
    failing_ = true;
    return false;
}

void KeyValueStore::Saved(std::uint64_t generation) {
    savedGeneration_ = generation;
    if (failing_) SaveWarnings::Worked(file_);
    failing_ = false;
}

bool KeyValueStore::Save() {
    WaitForSaves();
    // The load said why, once.
    if (keepOff_) return false;
    if (savedGeneration_ == generation_) return true;

    std::string error;
    if (!SafeFile::WriteAtomically(file_, Serialize(values_), error)) return Failed(error);
    Saved(generation_);
    return true;
}

void KeyValueStore::SaveInBackground() {
    PollSaves();
    if (keepOff_) return;
    if (savedGeneration_ == generation_ || submittedGeneration_ == generation_) return;
    if (!queue_) {
        queue_ = std::make_unique<SaveQueue>(
            [file = file_](std::string_view content, std::string& error) {
                return SafeFile::WriteAtomically(file, content, error);
            });
    }
    queue_->Submit(Serialize(values_), generation_);
    submittedGeneration_ = generation_;
}

void KeyValueStore::PollSaves() {
    if (!queue_ || !queue_->HasOutcomes()) return;
    queue_->TakeOutcomes(outcomes_);
    for (const SaveQueue::Outcome& outcome : outcomes_) {
        if (outcome.written) {
            Saved(outcome.generation);
        } else {
            Failed(outcome.error);
        }
        if (submittedGeneration_ == outcome.generation) submittedGeneration_.reset();
    }
}

void KeyValueStore::WaitForSaves() {
    if (!queue_) return;
    queue_->Wait();
    PollSaves();
}

fs::path KeyValueStore::DefaultFile(const fs::path& dataDir) {
    if (!dataDir.empty()) return dataDir / kFileName;
    char* prefPath = SDL_GetPrefPath("", "drop-eleven");
    if (prefPath == nullptr) {
        Log::Warning(std::string("KeyValueStore: no preferences folder (") + SDL_GetError() +
                     "); using the working directory");
        return fs::path(kFileName);
    }
    fs::path result = fs::path(prefPath) / kFileName;
    SDL_free(prefPath);
    return result;
}

}  // namespace engine
