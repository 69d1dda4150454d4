#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

/// Small persistent store of 32-bit ints and floats by case-sensitive key, kept in one text file.
/// Nothing reaches the disk until Save. Not thread-safe: use it from one thread.
class KeyValueStore {
public:
    /// Opens the store kept in `file` (loads it if present). A damaged or unreadable file is
    /// moved aside, never overwritten or deleted; a warning names both paths and the store starts
    /// empty. If it cannot be moved aside it is left as it was and Save refuses to replace it.
    explicit KeyValueStore(std::filesystem::path file);
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;
    KeyValueStore(KeyValueStore&&) = default;
    KeyValueStore& operator=(KeyValueStore&&) = default;

    /// The int stored under `key`; `defaultValue` when absent or stored as a float.
    int GetInt(std::string_view key, int defaultValue = 0) const;
    /// The float stored under `key`; `defaultValue` when absent or stored as an int.
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    /// Stores `value` under `key` as an int, replacing any value of either kind.
    void SetInt(std::string_view key, int value);
    /// Stores `value` under `key` as a float, replacing any value of either kind.
    void SetFloat(std::string_view key, float value);
    /// True when `key` holds a value of either kind.
    bool HasKey(std::string_view key) const;
    /// Removes `key`; does nothing when it is absent.
    void DeleteKey(std::string_view key);
    /// Removes every key.
    void DeleteAll();

    /// Writes atomically: temporary file in the same directory, flush + fsync, rename over the
    /// file, fsync the directory; creates the directory when missing. Returns false and logs one
    /// warning when it cannot (play goes on, values stay in memory). May skip the write when
    /// nothing changed since the last good save.
    bool Save();

    /// The file this store loads from and saves to.
    const std::filesystem::path& Path() const { return file_; }

    /// The file inside SDL's pref path for this game (SDL_GetPrefPath("", "drop-eleven")), or
    /// inside `dataDir` when given. When SDL has no pref path, warns and uses the working
    /// directory.
    static std::filesystem::path DefaultFile(const std::filesystem::path& dataDir = {});

private:
    using Value = std::variant<std::int32_t, float>;

    void Load();
    void Set(std::string_view key, Value value);

    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    // True while memory may differ from the file, so the first Save always produces a file.
    bool dirty_ = true;
    // A damaged file that could not be moved aside is the only copy of the player's data.
    bool keepExistingFile_ = false;
};

}  // namespace engine
