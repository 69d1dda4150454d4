// When the running engine saves its store: the frames that change it, focus loss and the exit.

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/LogCapture.h"
#include "engine/storage/KeyValueStore.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

// Saves are counted by the kernel's rename events: natively only.
#ifdef __linux__
struct SavingCase {
    const char* name;
    // One entry per frame: actions taken before it runs. "best=N" stores a best score,
    // "guide" and "volume" store other values, "blur" and "focus" take and give back the
    // window's focus, "block" puts a folder where the store's file goes and "unblock" takes it
    // away, "settle" waits for the background saves; "exit" shuts the engine down instead of
    // running the frame.
    std::vector<std::string> frames;
    // Files renamed into place; -1 when the count may vary.
    int saves;
    // BestScore in the file at the end; -1 for no file.
    int storedBest;
    int warnings = 0;
};

void PrintTo(const SavingCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const SavingCase kSavingCases[] = {
    {"NothingChangesNothingIsWritten", {"", "", ""}, 0, -1},
    {"SeveralWritesInOneFrameMakeOneSave", {"best=5 guide volume best=6", "", ""}, 1, 6},
    {"StoringTheValueHeldIsNoChange", {"best=5", "settle best=5", ""}, 1, 5},
    {"EveryFrameThatChangesItSaves", {"best=5", "settle best=6", "settle best=7"}, 3, 7},
    {"ChangesWhileASaveIsInFlightLandNewestLast", {"best=5", "best=6", "best=7", "best=8"}, -1, 8},
    {"LosingTheFocusWithNothingUnsavedWritesNothing",
     {"best=5", "settle blur", "focus", "blur"},
     1,
     5},
    {"AFailedSaveIsNotRetriedEveryFrame", {"block best=5", "settle unblock", "", ""}, 0, -1, 1},
    {"LosingTheFocusRetriesAFailedSave", {"block best=5", "settle unblock", "", "blur"}, 1, 5, 1},
    {"FailuresInARowWarnOnce",
     {"block best=5", "settle best=6", "settle best=7", "settle unblock best=8"},
     1,
     8,
     1},
    {"TheExitWaitsForTheSaveInFlightThenSavesTheRest", {"best=5", "best=6 exit"}, 2, 6},
};

class StoreSaving : public testing_support::EngineFixture,
                    public testing::WithParamInterface<SavingCase> {
protected:
    fs::path File() const { return dataDir_.Path() / "preferences.store"; }

    /// Watches the data folder for files renamed into the store's place. The kernel merges
    /// back-to-back events that look alike, so the temporary file's move away is watched too.
    void WatchRenames() {
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch_, 0);
        ASSERT_GE(::inotify_add_watch(watch_, dataDir_.Path().c_str(), IN_MOVED_FROM | IN_MOVED_TO),
                  0);
    }
    int RenamesSoFar() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    std::strcmp(event->name, "preferences.store") == 0)
                    ++renames_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return renames_;
    }
    ~StoreSaving() override {
        if (watch_ >= 0) ::close(watch_);
    }

    int StoredBest() {
        if (!fs::is_regular_file(File())) return -1;
        engine::KeyValueStore reopened(File());
        return reopened.GetInt("BestScore", -1);
    }

private:
    int watch_ = -1;
    int renames_ = 0;
};

TEST_P(StoreSaving, SavesOncePerChangingFrameOnFocusLossAndAtTheExit) {
    const SavingCase& tested = GetParam();
    WatchRenames();
    engine::LogCapture log;
    engine::KeyValueStore& store = GetEngine().Store();
    for (const std::string& frame : tested.frames) {
        std::istringstream actions(frame);
        bool exited = false;
        for (std::string action; actions >> action;) {
            if (action.starts_with("best=")) {
                store.SetInt("BestScore", std::stoi(action.substr(5)));
            } else if (action == "guide") {
                store.SetInt("GuideShowed", 1);
            } else if (action == "volume") {
                store.SetFloat("SfxVolume", 0.5f);
            } else if (action == "blur" || action == "focus") {
                engine::Application::SetFocused(action == "focus");
            } else if (action == "block") {
                fs::create_directories(File() / "in the way");
            } else if (action == "unblock") {
                fs::remove_all(File());
            } else if (action == "settle") {
                store.WaitForSaves();
            } else if (action == "exit") {
                GetEngine().Shutdown();
                exited = true;
            } else {
                FAIL() << "unknown action " << action;
            }
        }
        if (!exited) GetEngine().RunFrame();
    }
    store.WaitForSaves();

    if (tested.saves >= 0) {
        EXPECT_EQ(RenamesSoFar(), tested.saves);
    }
    EXPECT_EQ(StoredBest(), tested.storedBest);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), static_cast<std::size_t>(tested.warnings));
}

INSTANTIATE_TEST_SUITE_P(StoreSaving, StoreSaving, testing::ValuesIn(kSavingCases),
                         [](const testing::TestParamInfo<SavingCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

#endif  // __linux__

class StoreSavingSteady : public testing_support::EngineFixture {};

// Once a save has come and gone, frames that change nothing go back to allocating nothing.
TEST_F(StoreSavingSteady, FramesAfterABackgroundSaveAllocateNothing) {
    GetEngine().Store().SetInt("BestScore", 12);
    RunFrames(2);
    GetEngine().Store().WaitForSaves();
    RunFrames(10);
    const long before = testing_support::AllocationCount();
    RunFrames(120);
    EXPECT_EQ(testing_support::AllocationCount() - before, 0);
    engine::KeyValueStore reopened(dataDir_.Path() / "preferences.store");
    EXPECT_EQ(reopened.GetInt("BestScore"), 12) << "no save happened";
}

}  // namespace
