/*
 * Turns catalogue text into a checked list of ball entries. Load reads the file under a size limit
 * and passes its content to Parse, where a Reader splits it into lines, checks and appends one
 * entry per line, and finally checks the total. A broken rule goes through Fail, which throws, so
 * a caller gets a complete catalogue or an exception, never a partial list. Lines and words are
 * views into the text, which must stay alive until reading ends.
 */
#include "Scripts/BallSO.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "Scripts/GameConfig.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/MessageText.h"
#include "engine/storage/FileRead.h"
#include "engine/storage/FloatText.h"

namespace {

constexpr const char* kLayout = "an entry is written `cost scale #RRGGBB`";

class Reader {
public:
    explicit Reader(const std::string& source) : source_(source) {}

    [[noreturn]] void Fail(int line, const std::string& rule) const {
        std::string message = "ball catalogue " + source_;
        if (line > 0) message += ", line " + std::to_string(line);
        throw std::runtime_error(message + ": " + rule);
    }

    std::shared_ptr<const BallSO> Read(std::string_view text) {
        auto catalogue = std::make_shared<BallSO>();
        int lineNumber = 0;
        while (!text.empty()) {
            ++lineNumber;
            // With "a\nb" the first pass takes "a" and leaves "b"; the second finds no newline,
            // takes the rest and ends the loop. Blank and comment lines still count, so reported
            // numbers match a text editor's.
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ReadLine(line, lineNumber, *catalogue);
        }
        const auto count = static_cast<int>(catalogue->BallEntries.size());
        // ReadLine already refuses an entry too many, so this catches a catalogue that is too
        // short, empty text included.
        if (count != GameConfig::MaxBallLevel)
            Fail(0, "holds " + std::to_string(count) + " entries; it needs exactly " +
                        std::to_string(GameConfig::MaxBallLevel) + ", of costs 1 to " +
                        std::to_string(GameConfig::MaxBallLevel) + " in order");
        return catalogue;
    }

private:
    // The carriage return counts as a separator, so files with Windows line endings read the same.
    // No word is ever empty, which lets ReadLine look at a first character without a check.
    static std::vector<std::string_view> Words(std::string_view line) {
        std::vector<std::string_view> words;
        std::size_t at = 0;
        while (true) {
            at = line.find_first_not_of(" \t\r", at);
            if (at == std::string_view::npos) break;
            std::size_t stop = line.find_first_of(" \t\r", at);
            // When the word runs to the end of the line, stop is npos and the length is huge;
            // substr cuts it to what is left.
            words.push_back(line.substr(at, stop - at));
            if (stop == std::string_view::npos) break;
            at = stop;
        }
        return words;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // "#RRGGBB" or "#RRGGBBAA".
    static bool ParseColor(std::string_view word, engine::Color& color) {
        // Either length leaves an even number of digits after the '#', so reading them in pairs
        // below stays inside the word.
        if ((word.size() != 7 && word.size() != 9) || word[0] != '#') return false;
        // Alpha stays 1 when only six digits are given.
        float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (std::size_t i = 1, channel = 0; i < word.size(); i += 2, ++channel) {
            int high = Hex(word[i]);
            int low = Hex(word[i + 1]);
            if (high < 0 || low < 0) return false;
            // "E6" is 14 * 16 + 6 = 230, which becomes about 0.902.
            channels[channel] = static_cast<float>(high * 16 + low) / 255.0f;
        }
        color = {channels[0], channels[1], channels[2], channels[3]};
        return true;
    }

    // The whole word must be used up: "3x" and "3.0" stop early and are refused, as is a value too
    // large for an int.
    static bool ParseNumber(std::string_view word, int& value) {
        const char* last = word.data() + word.size();
        auto [stop, error] = std::from_chars(word.data(), last, value);
        return error == std::errc{} && stop == last;
    }

    static bool ParseNumber(std::string_view word, float& value) {
        const char* last = word.data() + word.size();
        auto [stop, error] = engine::FloatText::Parse(word.data(), last, value);
        return error == std::errc{} && stop == last;
    }

    static std::string Quoted(std::string_view word) { return engine::MessageText::Quoted(word); }

    // %g keeps the limits short in messages, such as 0.1 and 16.4, where std::to_string would
    // print six decimals.
    static std::string Number(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }

    void ReadLine(std::string_view line, int lineNumber, BallSO& catalogue) const {
        std::vector<std::string_view> words = Words(line);
        // A line whose first word starts with '#' is a comment; so is a fourth word that does.
        if (words.empty() || words[0].front() == '#') return;
        // "3 1.9 #E69F00 # note" has five words and is cut to three. The third word is the colour,
        // so its '#' starts no comment.
        if (words.size() > 3 && words[3].front() == '#') words.resize(3);
        if (words.size() != 3)
            Fail(lineNumber, std::string(kLayout) + ", found " + std::to_string(words.size()) +
                                 (words.size() == 1 ? " field" : " fields"));

        // Counts the entries accepted so far, not lines, so comments between entries do not shift
        // positions.
        const auto position = static_cast<int>(catalogue.BallEntries.size());
        const std::string entryName = "the entry at position " + std::to_string(position);
        // Tested before the fields, so a twelfth entry is reported as one too many rather than as
        // a wrong cost.
        if (position >= GameConfig::MaxBallLevel)
            Fail(lineNumber, entryName + " is one too many; the catalogue holds exactly " +
                                 std::to_string(GameConfig::MaxBallLevel) + " entries");

        BallEntry entry;
        if (!ParseNumber(words[0], entry.cost))
            Fail(lineNumber, "cost must be a whole number, found " + Quoted(words[0]));
        // The entry at position 2 must have cost 3, which rules out gaps, duplicates and a changed
        // order in one test.
        if (entry.cost != position + 1)
            Fail(lineNumber, entryName + " must have cost " + std::to_string(position + 1) +
                                 " (costs run 1 to " + std::to_string(GameConfig::MaxBallLevel) +
                                 " in order), found " + std::to_string(entry.cost));
        // "nan" and "inf" read as numbers too; a NaN fails both comparisons.
        if (!ParseNumber(words[1], entry.scale) || !(entry.scale >= BallSO::kLeastScale) ||
            !(entry.scale <= BallSO::MostScale()))
            Fail(lineNumber, "scale must be a number from " + Number(BallSO::kLeastScale) + " to " +
                                 Number(BallSO::MostScale()) +
                                 " (the ball's diameter: at most the container's inner width, " +
                                 "at least what the physics handles well), found " +
                                 Quoted(words[1]));
        if (!ParseColor(words[2], entry.color))
            Fail(lineNumber,
                 "colour must be written #RRGGBB (or #RRGGBBAA), found " + Quoted(words[2]));
        // Reached only when all three fields passed. Growing the vector can move earlier entries,
        // so pointers to them must not be taken until reading has finished.
        catalogue.BallEntries.push_back(entry);
    }

    // A reference, not a copy: the string must outlive the Reader. Parse and Load use a Reader
    // only as a temporary, within one statement.
    const std::string& source_;
};

}  // namespace

std::shared_ptr<const BallSO> BallSO::Parse(std::string_view text, const std::string& source) {
    return Reader(source).Read(text);
}

std::shared_ptr<const BallSO> BallSO::Load(const std::filesystem::path& path) {
    // Made once and used both for a failed read and for the messages Parse raises.
    const std::string source =
        engine::MessageText::Printable(path.string(), engine::MessageText::kMostShownOfPath);
    const engine::FileRead read = engine::FileRead::Whole(path, kMostBytes);
    if (!read.Ok()) Reader(source).Fail(0, "cannot be read (" + read.Problem() + ")");
    return Parse(read.content, source);
}

// Only builds the path; whether a file is there shows when Load reads it.
std::filesystem::path BallSO::DefaultPath() {
    return engine::AudioClip::AssetsDirectory() / "balls.catalogue";
}
