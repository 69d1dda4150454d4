#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace render_testing {

/// A PNG read back for checking: its structure and its pixels as RGBA.
struct DecodedPng {
    /// Empty when the file is a well-formed PNG of the kind the engine writes.
    std::string error;
    std::vector<std::string> chunkTypes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    /// Top row first, four bytes a pixel (alpha 255 for an RGB image).
    std::vector<std::uint8_t> rgba;

    std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const;
};

/// Checks the signature, every chunk's length and checksum, the header, then inflates the
/// image data with zlib and undoes every row filter. Only 8-bit RGB and RGBA are read.
DecodedPng DecodePng(const std::vector<std::uint8_t>& bytes);
DecodedPng DecodePngFile(const std::filesystem::path& path);

}  // namespace render_testing
