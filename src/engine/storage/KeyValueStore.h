#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/storage/SaveQueue.h"

namespace engine {

/// Small persistent store of 32-bit ints and floats by case-sensitive key, kept in one text file.
/// Nothing reaches the disk until Save or SaveInBackground. Not thread-safe: use it from one
/// thread (background saves write a snapshot on a thread of their own).
class KeyValueStore {
public:
    enum class Access {
        ReadWrite,
        // Another copy of the game owns the folder: load, but never write, move or remove there.
        ReadOnly,
        // The folder cannot be reached at all (the engine has warned of it): start empty, never
        // read, write, move or remove there.
        None,
    };

    /// Opens the store kept in `file` (loads it if present). A damaged file (its content fails
    /// the checks, or it is larger than SafeFile::kLimitBytes) is moved aside, never overwritten
    /// or deleted; a warning names both paths and the store starts empty. A file that cannot be
    /// read now (permissions, I/O error, no descriptor or memory left) or that is not a regular
    /// file (a folder, a FIFO) is not damaged: it is left exactly as it is, the store starts
    /// empty and saves nothing over it this run, with one warning. So does a damaged file that
    /// cannot be moved aside, and a damaged one opened ReadOnly.
    explicit KeyValueStore(std::filesystem::path file, Access access = Access::ReadWrite);
    /// Lets a background save in flight finish (and reports it); saves nothing itself.
    ~KeyValueStore();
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

    /// Drops what is in memory and opens the file again as the constructor does, with `access`
    /// from now on: a copy that played read-only beside another (a second tab) switches to
    /// saving once that one is gone. Waits for any background save first; ChangeCount grows.
    void Reload(Access access = Access::ReadWrite);

    /// Waits for any background save, then writes on this thread, atomically: temporary file in
    /// the same directory, flush + fsync, rename over the file, fsync the directory; creates the
    /// directory when missing. Returns false when it cannot (play goes on, values stay in
    /// memory), with one warning per cause (SaveWarnings): the same cause warns again only after
    /// a save has worked. Returns false quietly when the store keeps off the file (see the
    /// constructor) or was opened ReadOnly. Skips the write when the file already holds the
    /// content.
    bool Save();
    /// Starts the same write on a snapshot of the content in the background and returns at once,
    /// unless the file holds that content already or a background save of it is on its way.
    /// One background save runs at a time; a newer snapshot waits behind it and replaces an older
    /// one waiting there, so the newest content always lands last. A failure gives Save's
    /// warning from a later call on this thread (PollSaves, Save, SaveInBackground).
    void SaveInBackground();
    /// Reports the background saves that ended since the last call; costs an atomic load when
    /// none did.
    void PollSaves();
    /// Blocks until no background save runs or waits, then reports them.
    void WaitForSaves();
    /// Grows by one with every change of content: a caller that remembers it can tell whether
    /// anything changed since.
    std::uint64_t ChangeCount() const { return generation_; }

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
    void Changed() { ++generation_; }
    /// Warns unless this cause has warned already; false, for Save to return.
    bool Failed(const std::string& why);
    void Saved(std::uint64_t generation);

    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    std::uint64_t generation_ = 0;
    // The generation the file holds; nothing until a load or save proves it, so that the first
    // Save always produces a file.
    std::optional<std::uint64_t> savedGeneration_;
    // The generation handed to the background writer whose outcome is not in yet.
    std::optional<std::uint64_t> submittedGeneration_;
    // A save failed and none has worked since.
    bool failing_ = false;
    // What is at the path must stay as it is: a file that cannot be read now or is not a
    // regular file, a damaged one that could not be moved aside, or another copy's folder.
    bool keepOff_ = false;
    // Started by the first background save; owned by pointer so the store stays movable.
    std::unique_ptr<SaveQueue> queue_;
    std::vector<SaveQueue::Outcome> outcomes_;
};

}  // namespace engine
