/*
 * Two independent steps for packing a run: Deflate makes binary zlib data, and EncodeBase64 turns
 * bytes into text.
 */
#include "sdk/common/RunPacking.h"

#include <zlib.h>

namespace sdk {

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        // Missing bytes count as zero bits and their characters become '=': the single byte "M"
        // (0x4D) gives indexes 19 and 16, so "TQ==".
        unsigned triple = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1) triple |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2) triple |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[triple >> 18 & 63]);
        out.push_back(kAlphabet[triple >> 12 & 63]);
        out.push_back(n > 1 ? kAlphabet[triple >> 6 & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[triple & 63] : '=');
    }
    return out;
}

std::string Deflate(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    // compress2 has replaced the bound in size with the length really written.
    out.resize(size);
    return out;
}

}  // namespace sdk
