#pragma once

// What the save-folder tests read of a folder and of a run: the folder's whole content, and the
// warnings a run gave.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/GameProcess.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace app_testing {

/// What sits in `dir`, name, kind and bytes, without opening a FIFO or following a link.
inline std::string Inventory(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::string out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto type = it->symlink_status().type();
        out += it->path().filename().string() + " kind " + std::to_string(static_cast<int>(type));
        if (type == fs::file_type::regular) out += ": " + testing_support::ReadBytes(it->path());
        if (type == fs::file_type::directory) out += ": [" + Inventory(it->path()) + "]";
        if (type == fs::file_type::symlink) out += " -> " + fs::read_symlink(it->path()).string();
        out += "\n";
    }
    return out;
}

/// The "warning: " lines of a run's standard error, in order.
inline std::vector<std::string> Warnings(const std::string& err) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = err.find("warning: ", at)) != std::string::npos) {
        const std::size_t end = err.find('\n', at);
        found.push_back(err.substr(at, end - at));
        at = end;
    }
    return found;
}

/// `lines` indented one to a line, for a failure message.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += "\n  " + line;
    return out;
}

/// The headless game on the data folder `data`, stopped after 60 s.
inline GameRun RunOn(const testing_support::TempDir& dir, const std::filesystem::path& data,
                     const std::string& args) {
    return RunGame(dir, "--headless --data-dir '" + data.string() + "' " + args, "", 60);
}

}  // namespace app_testing
