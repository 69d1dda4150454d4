#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace engine {

/// One whole read of a file that comes from outside (a data asset, a replay, a saved file, a
/// font), made safe against whatever sits at the path: it never blocks on a FIFO or a device,
/// never reads more than the caller allows, and says what went wrong in words a message can use.
///
///     FileRead read = FileRead::Whole(path, 64 * 1024);
///     if (!read.Ok()) throw std::runtime_error(path.string() + ": " + read.Problem());
///     Parse(read.content);
///
/// The file is opened non-blocking and checked with fstat on the open descriptor, so what is
/// judged is what is read. Nothing is thrown, bad_alloc included.
class FileRead {
public:
    enum class Outcome {
        Read,        // `content` holds the whole file
        Missing,     // nothing at the path (or a folder on the way is missing)
        NotRegular,  // something else than a regular file: see `kind`
        TooLarge,    // more than `limit` bytes, by its size or by what a read found
        Unreadable,  // it is there but cannot be read now: see `error`
    };
    enum class Kind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Unknown };

    /// Reads the regular file at `file` whole, when it holds at most `limitBytes`. A file larger
    /// than that is refused before any read, and a read stops at `limitBytes` + 1 bytes should
    /// the file grow meanwhile.
    static FileRead Whole(const std::filesystem::path& file, std::uint64_t limitBytes);
    /// The same checks without reading: Read means a regular file of at most `limitBytes` that
    /// could be opened for reading; `content` stays empty.
    static FileRead Check(const std::filesystem::path& file, std::uint64_t limitBytes);

    bool Ok() const { return outcome == Outcome::Read; }
    /// What went wrong, as a short phrase for a message: "it is a FIFO", "it is larger than
    /// 64 KiB", "No such file or directory", "Permission denied". Empty when Ok().
    std::string Problem() const;
    /// "a directory", "a FIFO", "a character device", ...
    static const char* KindName(Kind kind);
    /// `bytes` as a message writes it: "64 KiB", "32 MiB", "1000 bytes".
    static std::string SizeText(std::uint64_t bytes);

    Outcome outcome = Outcome::Unreadable;
    Kind kind = Kind::Unknown;
    std::string content;
    /// The file's size as fstat saw it (TooLarge: at least `limit` + 1).
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    /// The errno of an Unreadable (or Missing) outcome.
    int error = 0;

private:
    static FileRead Run(const std::filesystem::path& file, std::uint64_t limitBytes, bool read);
};

}  // namespace engine
