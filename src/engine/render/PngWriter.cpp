#include "engine/render/PngWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/storage/SafeFile.h"

namespace engine {

namespace {

// A temporary beside `path` named as the saves name theirs (SafeFile::TemporaryTemplate), so
// that a long name still fits and the start-up clean-up knows what a killed write left.
// Filled here rather than by mkostemp, whose 0600 would make the picture private.
std::string TemporaryName(const std::filesystem::path& path) {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 draw(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())
                                                             << 32);
    std::string name = SafeFile::TemporaryTemplate(path);
    for (std::size_t at = name.size() - 6; at < name.size(); ++at)
        name[at] = kLetters[draw() % kLetters.size()];
    return name;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data,
              std::size_t size) {
    PutBigEndian(out, static_cast<std::uint32_t>(size));
    std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    // The checksum covers the type and the data, not the length.
    uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + size));
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> PngWriter::Encode(int width, int height, const std::uint8_t* rgba,
                                            int pitch, bool keepAlpha) {
    if (width <= 0 || height <= 0 || rgba == nullptr)
        throw std::invalid_argument("PNG of " + std::to_string(width) + "x" +
                                    std::to_string(height) + " pixels");
    const std::size_t channels = keepAlpha ? 4 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;

    // Every row takes the "sub" filter (each byte minus the one a pixel to its left), which
    // shrinks flat areas, the bulk of a game frame, far better than raw rows.
    std::vector<std::uint8_t> filtered((rowBytes + 1) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = rgba + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x)
            std::memcpy(&row[static_cast<std::size_t>(x) * channels], source + x * 4, channels);
        std::uint8_t* out = &filtered[static_cast<std::size_t>(y) * (rowBytes + 1)];
        out[0] = 1;
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[1 + i] =
                static_cast<std::uint8_t>(row[i] - (i >= channels ? row[i - channels] : 0));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the image");

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits per channel; colour type 6 is RGBA, 2 is RGB; deflate, standard filters, no
    // interlacing.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(keepAlpha ? 6 : 2), 0, 0, 0});
    PutChunk(png, "IHDR", header.data(), header.size());
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

bool PngWriter::Write(const std::filesystem::path& path, int width, int height,
                      const std::uint8_t* rgba, int pitch, bool keepAlpha) {
    auto fail = [&](const std::string& why) {
        Log::Error("PNG " + MessageText::Quoted(path.string(), MessageText::kMostShownOfPath) +
                   ": " + why);
        return false;
    };
    std::vector<std::uint8_t> png;
    try {
        png = Encode(width, height, rgba, pitch, keepAlpha);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    // Only a file (or a link, which the rename replaces without touching its target) may be
    // replaced: a device or a FIFO named by mistake must not be written into or removed.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode))
        return fail(std::string("it is ") + KindOf(existing.st_mode) +
                    ", not a file; it was left as it is");

    // Written beside it and renamed over it once whole, as the saves are: a failure leaves
    // whatever was there before.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(path);
        // 0666 and O_EXCL: the user's umask decides, as for any file the game makes.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail("cannot create a file beside it: " + SafeFile::ErrnoText(errno));
    std::string error;
    if (!SafeFile::PutInPlace(
            fd, temporary, path,
            std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error))
        return fail(error);
    // Only for durability: the picture is there either way.
    SafeFile::SyncDirectory(SafeFile::DirectoryOf(path), error);
    return true;
}

}  // namespace engine
