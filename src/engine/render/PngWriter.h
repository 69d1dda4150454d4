#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace engine {

/// Encodes 8-bit RGBA pixels as PNG (our own encoder over zlib).
class PngWriter {
public:
    /// The PNG bytes of `width` x `height` pixels given top row first, each row `pitch` bytes
    /// of R, G, B, A. With `keepAlpha` false the alpha channel is dropped (an RGB image).
    static std::vector<std::uint8_t> Encode(int width, int height, const std::uint8_t* rgba,
                                            int pitch, bool keepAlpha);
    /// Encodes and writes to `path`: into a new file beside it (named as SafeFile's
    /// TemporaryTemplate gives, so that any valid name fits and RemoveStaleTemporaries takes
    /// what a kill left), synced, then renamed over it, so a failure (a full disk) leaves what
    /// was there and no partial file. A link at `path` is
    /// itself replaced, never written through; a folder, FIFO or device there is refused and
    /// left as it is. On failure: false and one error line naming the file.
    static bool Write(const std::filesystem::path& path, int width, int height,
                      const std::uint8_t* rgba, int pitch, bool keepAlpha);
};

}  // namespace engine
