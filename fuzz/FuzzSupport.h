#pragma once

// Shared by the fuzz targets: a scratch directory for readers that only take a path, whole-file
// reads and writes, and a failure that the fuzzer reports as a crash with the input saved.

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

/// Stops the run: libFuzzer saves the input that broke the rule.
[[noreturn]] inline void Fail(const std::string& rule) {
    std::fprintf(stderr, "fuzz: broken rule: %s\n", rule.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void Require(bool holds, const std::string& rule) {
    if (!holds) Fail(rule);
}

/// A message shown to a player: one line, with no control byte a terminal would act on, and
/// short whatever the input was.
inline void RequireShownSafely(std::string_view message, std::size_t mostBytes) {
    Require(!message.empty(), "an empty message");
    Require(message.size() <= mostBytes, "a message longer than a few lines");
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        Require(byte >= 0x20 && byte != 0x7f, "a message holds a control byte");
    }
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// A directory of this process's own, removed at exit. Prefers /dev/shm: the stores fsync every
/// save, and on a disk that alone would slow the fuzzer down a hundredfold.
class ScratchDir {
public:
    static const fs::path& Path() {
        // Never destroyed, so the removal at exit can still read it.
        static const fs::path* const path = [] {
            const auto* created = new fs::path(Create());
            std::atexit(Remove);
            return created;
        }();
        return *path;
    }

    /// Removes everything in it, so each input starts from an empty directory.
    static void Clear() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Path(), ec)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }

    /// The paths in it, sorted.
    static std::vector<fs::path> Files() {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Path(), ec))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    static fs::path Create() {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        const bool useShm = fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0;
        const fs::path parent = useShm ? shm : fs::temp_directory_path(ec);
        std::string pattern = (parent / "drop-eleven-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create a scratch directory");
        return pattern;
    }

    static void Remove() {
        std::error_code ignored;
        fs::remove_all(Path(), ignored);
    }
};

inline void WriteBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) Fail("cannot write " + file.string());
}

inline std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// `content` with its last line replaced by a correct `end <lines> <crc32>` line, the integrity
/// line both stores end with. Without it nearly every mutation fails the checksum, and the
/// parsing behind the checksum would go unexercised.
inline std::string Resealed(std::string_view content) {
    std::string body(content);
    if (!body.empty() && body.back() == '\n') {
        const std::size_t newline =
            body.size() >= 2 ? body.rfind('\n', body.size() - 2) : body.npos;
        const std::size_t last = newline == body.npos ? 0 : newline + 1;
        if (body.compare(last, 4, "end ") == 0) body.resize(last);
    }
    const auto lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    const auto crc = static_cast<unsigned>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    char trailer[48];
    // Every line but the first (the format line) is an entry.
    std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", lines > 0 ? lines - 1 : 0, crc);
    return body + trailer;
}

/// The rules every saved file keeps, whatever it holds: written as `name` in the scratch
/// directory and opened with `Reader` (constructed from its path), a damaged file gives exactly
/// one single-line warning in `warnings` and is moved aside byte for byte; one that loads stays
/// as it was, and `saveAgain(reader)` (a save, returning the bytes written) reads back as
/// itself. `resave(reader)` false skips that last check.
template <class Reader, class SaveAgain, class Resave>
void CheckSavedFile(const char* name, std::string_view content, std::vector<std::string>& warnings,
                    SaveAgain saveAgain, Resave resave) {
    ScratchDir::Clear();
    const fs::path file = ScratchDir::Path() / name;
    WriteBytes(file, content);
    warnings.clear();

    Reader reader(file);
    const std::vector<fs::path> files = ScratchDir::Files();
    if (!warnings.empty()) {
        Require(warnings.size() == 1, "a damaged file gave more than one warning");
        Require(warnings[0].find('\n') == std::string::npos, "the warning spans lines");
        Require(files.size() == 1 && files[0] != file, "a damaged file was not moved aside");
        Require(ReadBytes(files[0]) == content, "the file moved aside is not the original");
        return;
    }
    Require(files.size() == 1 && files[0] == file, "loading changed the directory");
    Require(ReadBytes(file) == content, "loading changed the file");
    if (!resave(reader)) return;

    const std::string saved = saveAgain(reader);
    Reader reopened(file);
    Require(warnings.empty(), "a file it wrote did not load");
    Require(saveAgain(reopened) == saved, "a save did not read back as itself");
}

}  // namespace fuzz
