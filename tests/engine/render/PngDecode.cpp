/*
 * Turns PNG bytes back into RGBA pixels so that tests can compare a written picture with its
 * source. DecodePngFile reads a file into memory and hands it to DecodePng, which walks the
 * chunks, gathers the compressed data, inflates it in one call and then rebuilds the rows from top
 * to bottom. The first problem found sets the error text and returns at once, leaving the fields
 * filled so far. Callers therefore check the error before asking for a pixel, because the pixel
 * buffer is sized only after the image data has inflated.
 */
#include "engine/render/PngDecode.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace render_testing {

namespace {
std::uint32_t BigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Picks whichever of the left (a), upper (b) and upper-left (c) bytes lies nearest to a + b - c.
// Ties go to a, then b, and the format fixes that order. With a=10, b=20, c=15 the estimate is 15,
// the distances are 5, 5 and 0, and c is returned.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
}  // namespace

// Packs the pixel as 0xRRGGBBAA with row 0 at the top. There is no range check, so x and y must
// lie inside a successfully decoded image.
std::uint32_t DecodedPng::Pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return BigEndian(p);
}

DecodedPng DecodePng(const std::vector<std::uint8_t>& bytes) {
    DecodedPng png;
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) {
        png.error = "bad signature";
        return png;
    }
    std::vector<std::uint8_t> compressed;
    std::size_t at = 8;
    while (at < bytes.size()) {
        // The smallest chunk takes 12 bytes: four each for length, type and checksum.
        if (bytes.size() - at < 12) {
            png.error = "truncated chunk";
            return png;
        }
        std::uint32_t length = BigEndian(&bytes[at]);
        // Comparing with what is left, rather than adding the length to the position, keeps a huge
        // length from wrapping round.
        if (bytes.size() - at - 12 < length) {
            png.error = "chunk longer than the file";
            return png;
        }
        std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                         bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        const std::uint8_t* data = &bytes[at + 8];
        // The checksum covers the type and the data but not the length field, hence the start at
        // +4 and the four extra bytes.
        uLong crc = crc32(0L, &bytes[at + 4], length + 4);
        if (crc != BigEndian(data + length)) {
            png.error = "bad checksum in " + type;
            return png;
        }
        png.chunkTypes.push_back(type);
        if (type == "IHDR") {
            if (length != 13) {
                png.error = "IHDR of " + std::to_string(length) + " bytes";
                return png;
            }
            png.width = BigEndian(data);
            png.height = BigEndian(data + 4);
            png.bitDepth = data[8];
            png.colorType = data[9];
            if (data[10] != 0 || data[11] != 0 || data[12] != 0) {
                png.error = "unexpected compression, filter or interlace method";
                return png;
            }
        } else if (type == "IDAT") {
            // Several IDAT chunks form one zlib stream cut into pieces, so they are joined before
            // inflating.
            compressed.insert(compressed.end(), data, data + length);
        }
        at += 12 + length;
    }
    // A file without an IHDR also ends here, since its bit depth is still 0.
    if (png.bitDepth != 8 || (png.colorType != 2 && png.colorType != 6)) {
        png.error = "not 8-bit RGB or RGBA";
        return png;
    }
    const std::size_t channels = png.colorType == 6 ? 4 : 3;
    const std::size_t rowBytes = png.width * channels;
    // Each row has one filter byte in front: a 3x2 RGB image has 9-byte rows and inflates to 20
    // bytes.
    std::vector<std::uint8_t> raw((rowBytes + 1) * png.height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // rawSize goes in as the buffer's capacity and comes back as the bytes written, so the second
    // test catches a stream that is too short.
    if (uncompress(raw.data(), &rawSize, compressed.data(),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size()) {
        png.error = "image data does not inflate to the image's size";
        return png;
    }
    // The row above the first one counts as zeros.
    std::vector<std::uint8_t> previous(rowBytes, 0);
    std::vector<std::uint8_t> row(rowBytes);
    png.rgba.resize(static_cast<std::size_t>(png.width) * png.height * 4);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        const std::uint8_t* line = &raw[y * (rowBytes + 1)];
        int filter = line[0];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Filters reach back one whole pixel, not one byte, and read zero to the left of the
            // row.
            int a = i >= channels ? row[i - channels] : 0;
            int b = previous[i];
            int c = i >= channels ? previous[i - channels] : 0;
            int predictor = filter == 0   ? 0
                            : filter == 1 ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? Paeth(a, b, c)
                                          : -1;
            if (predictor < 0) {
                png.error = "unknown row filter " + std::to_string(filter);
                return png;
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
        }
        for (std::uint32_t x = 0; x < png.width; ++x) {
            std::uint8_t* out = &png.rgba[(static_cast<std::size_t>(y) * png.width + x) * 4];
            for (std::size_t c = 0; c < 4; ++c)
                out[c] = c < channels ? row[x * channels + c] : 255;
        }
        // The next row is predicted from rebuilt bytes, not from the filtered ones in the stream.
        previous = row;
    }
    return png;
}

// An empty file does open, and is then reported as a bad signature.
DecodedPng DecodePngFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        DecodedPng missing;
        missing.error = "cannot open " + path.string();
        return missing;
    }
    return DecodePng(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                               std::istreambuf_iterator<char>()));
}

}  // namespace render_testing
