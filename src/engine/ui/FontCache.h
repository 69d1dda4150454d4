#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct _TTF_Font;

namespace engine {

/// The one TrueType font of the UI, opened at each pixel size on first use and kept open.
class FontCache {
public:
    /// The largest font file taken; the largest real ones (whole CJK families in one file)
    /// take some tens of MiB.
    static constexpr std::uint64_t kMostBytes = 256 * 1024 * 1024;

    /// The font used when none is asked for: the file named by DROP_ELEVEN_FONT, else DejaVu
    /// Sans from fonts-dejavu-core.
    static std::filesystem::path DefaultPath();

    /// Checks that `path` (empty: DefaultPath()) is a readable font, without blocking on a FIFO
    /// or a device; throws std::runtime_error naming the file, what is wrong with it and the
    /// package that provides the default one.
    explicit FontCache(std::filesystem::path path);
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    /// The font file in use.
    const std::filesystem::path& Path() const { return path_; }
    /// The font at `pixelSize` (held to 1..512). Bold comes from the "-Bold" file beside the
    /// font when there is one, else from the synthetic bold style. Null only when the file
    /// cannot be opened any more (logged once per size).
    _TTF_Font* Get(int pixelSize, bool bold);

private:
    struct Entry {
        int size = 0;
        bool bold = false;
        _TTF_Font* font = nullptr;
    };

    std::filesystem::path path_;
    std::filesystem::path boldPath_;
    std::vector<Entry> fonts_;
};

}  // namespace engine
