/*
 * Remembers which pairs of directory and cause have warned, and for each file which pairs stopped
 * its saves. A failed save adds its pair to both records under one mutex; a working save takes its
 * file's pairs back out of the shared set.
 */
#include "engine/storage/SaveWarnings.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "engine/storage/SafeFile.h"

namespace engine {

namespace {

using Cause = std::pair<std::string, std::string>;  // directory, what went wrong

struct Registry {
    std::mutex mutex;
    std::set<Cause> warned;
    std::map<std::string, std::set<Cause>> metBy;  // by file
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

bool SaveWarnings::First(const std::filesystem::path& file, const std::string& cause) {
    Cause key{SafeFile::DirectoryOf(file).lexically_normal().string(), cause};
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Recorded even when another file has already warned, so this file's next success can re-arm
    // the cause too.
    registry.metBy[file.lexically_normal().string()].insert(key);
    return registry.warned.insert(std::move(key)).second;
}

void SaveWarnings::Worked(const std::filesystem::path& file) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto met = registry.metBy.find(file.lexically_normal().string());
    if (met == registry.metBy.end()) return;
    for (const Cause& cause : met->second)
        registry.warned.erase(cause);
    registry.metBy.erase(met);
}

}  // namespace engine
