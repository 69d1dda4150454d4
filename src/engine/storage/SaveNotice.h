#pragma once

#include <string>

namespace engine {

/// What the player is told on screen, for as long as it holds, when this copy of the game
/// cannot keep their progress; empty when it can. Main thread.
class SaveNotice {
public:
    SaveNotice() = delete;

    /// "" clears it.
    static void Set(std::string text);
    static const std::string& Text();
    /// Grows with every Set that changes the text, so a display redraws only then.
    static unsigned Changes();

    static constexpr const char* kAnotherWindow = "Open in another window: this one doesn't save";
    static constexpr const char* kFolderUnusable = "Your progress can't be saved in this folder.";
};

}  // namespace engine
