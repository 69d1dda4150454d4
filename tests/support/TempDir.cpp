/*
 * Owns a uniquely named directory from construction to destruction; cleanup ignores errors, so it
 * never throws out of a test.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drop-eleven-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure path_ stays empty, and the destructor then
    // removes nothing.
    if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // Tests make folders read-only on purpose; give them back before removing.
    std::error_code ignored;
    auto restore = [&ignored](const std::filesystem::path& path) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    };
    restore(path_);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Restored before the increment, which is what descends into this folder.
        if (it->is_directory(ignored)) restore(it->path());
    }
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
