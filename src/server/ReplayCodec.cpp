/*
 * Turns an uploaded replay from base64 into text and takes a first look at that text. DecodeReplay
 * chains DecodeBase64 and Inflate; ScanReplay is a separate step that the caller runs on the
 * result. Failures come back as an error string, with tooLarge set when a size or frame limit was
 * the cause, so callers must check error before using the rest. No state is kept between calls.
 */
#include "server/ReplayCodec.h"

#include <zlib.h>

#include <charconv>
#include <climits>

namespace server {

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Succeeds only when the number fills the whole text: "12x" and "12 " fail, and so does a value
// too big for Number. With the unsigned types used here a minus sign fails too.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

bool DecodeBase64(std::string_view base64, std::string& bytes) {
    bytes.clear();
    if (base64.size() % 4 != 0) return false;
    bytes.reserve(base64.size() / 4 * 3);
    for (std::size_t i = 0; i < base64.size(); i += 4) {
        // Padding is accepted only in the last two places of the final group; anywhere else '='
        // reaches Base64Value and is refused as -1.
        const bool last = i + 4 == base64.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = base64[i + static_cast<std::size_t>(j)];
            if (c == '=' && last && j >= 2) {
                values[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return false;  // data after padding
            values[j] = Base64Value(c);
            if (values[j] < 0) return false;
        }
        // Four 6-bit values make 24 bits, cut into three bytes. "TWE=" gives 19, 22, 4 and 0, so
        // 0x4D6100; its one padding sign drops the last byte and leaves "Ma".
        const unsigned triple =
            static_cast<unsigned>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
        bytes.push_back(static_cast<char>(triple >> 16 & 0xff));
        if (padding < 2) bytes.push_back(static_cast<char>(triple >> 8 & 0xff));
        if (padding < 1) bytes.push_back(static_cast<char>(triple & 0xff));
    }
    return true;
}

DecodedReplay Inflate(std::string_view compressed, std::size_t most) {
    DecodedReplay result;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        result.error = "the replay cannot be inflated (zlib would not start)";
        return result;
    }
    // Inflated a chunk at a time, so that a bomb stops at the limit and not at memory's end.
    constexpr std::size_t kChunk = 64 * 1024;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    // avail_in is narrower than size_t, so input too long for it is passed as empty, which ends in
    // an error rather than a silently cut length.
    stream.avail_in = static_cast<uInt>(compressed.size() < UINT_MAX ? compressed.size() : 0);
    int status = Z_OK;
    while (status == Z_OK) {
        // One byte beyond the limit is allowed on purpose: it tells a replay of exactly `most`
        // bytes, which is accepted, from a longer one.
        if (result.text.size() >= most + 1) {
            result.tooLarge = true;
            break;
        }
        const std::size_t old = result.text.size();
        const std::size_t room = std::min(kChunk, most + 1 - old);
        result.text.resize(old + room);
        stream.next_out = reinterpret_cast<Bytef*>(result.text.data() + old);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the part of the chunk zlib left unfilled, so the text's size is the count of
        // inflated bytes and the next round appends right after them.
        result.text.resize(old + room - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // truncated
    }
    // Bytes left over after the end of the stream make the data invalid as well. This must be read
    // before inflateEnd, while the stream is still in use.
    const bool ended = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (result.tooLarge || result.text.size() > most) {
        result.tooLarge = true;
        result.text.clear();
        result.error =
            "the replay inflates to more than " + std::to_string(most / (1024 * 1024)) + " MiB";
    } else if (!ended) {
        result.text.clear();
        result.error = "the replay is not valid zlib data";
    }
    return result;
}

DecodedReplay DecodeReplay(std::string_view base64) {
    std::string compressed;
    if (!DecodeBase64(base64, compressed)) {
        DecodedReplay result;
        result.error = "the replay is not valid base64";
        return result;
    }
    return Inflate(compressed, kMostReplayBytes);
}

ReplayOutline ScanReplay(std::string_view text) {
    ReplayOutline outline;
    bool seenSeed = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        // Accepts Windows line ends. Blank lines are skipped but still counted, so the line number
        // in an error matches the text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!seenSeed) {
            if (line.substr(0, 5) != "seed " || !ParseNumber(line.substr(5), outline.seed)) {
                outline.error = "the replay does not start with a seed line";
                return outline;
            }
            seenSeed = true;
            continue;
        }
        std::uint64_t frame = 0;
        // The frame is what stands before the first space, or the whole line if there is none; the
        // rest of the line is not looked at.
        if (!ParseNumber(line.substr(0, line.find(' ')), frame)) {
            outline.error = "line " + std::to_string(lineNumber) + " of the replay has no frame";
            return outline;
        }
        if (frame > kMostReplayFrames) {
            outline.tooLarge = true;
            outline.error = "the replay runs past " + std::to_string(kMostReplayFrames) +
                            " frames (line " + std::to_string(lineNumber) + ")";
            return outline;
        }
        // Keeps the highest frame seen, since nothing here requires the lines to be in order.
        if (frame > outline.lastFrame) outline.lastFrame = frame;
    }
    if (!seenSeed) outline.error = "the replay is empty";
    return outline;
}

}  // namespace server
