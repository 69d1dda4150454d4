#include "engine/platform/Browser.h"

#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/storage/SaveNotice.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page side lives in JavaScript: the folder kept in IndexedDB, the write-backs and the
// frame waits. ASYNCIFY lets the game's own loop wait on the page's promises in place.

// clang-format off
EM_ASYNC_JS(int, dropElevenKeepFolder, (const char* directory), {
    const path = UTF8ToString(directory);
    // Written back only once this tab may save there (dropElevenStartSaving): a tab that only
    // reads would write what it loaded over what the saving tab wrote since (IndexedDB keeps a
    // file whose time differs, older or newer).
    const saves = { running: false, again: false, writable: false, loaded: false, failed: "", polled: "" };
    saves.persist = () => {
        if (!saves.writable) return;
        if (saves.running) { saves.again = true; return; }
        saves.running = true;
        FS.syncfs(false, (error) => {
            if (error) {
                console.warn("drop-eleven: cannot write the saves to IndexedDB: " + error);
                saves.failed = saves.failed || "write";
            }
            saves.running = false;
            if (saves.again) { saves.again = false; saves.persist(); }
            else if (!error && Module.onSavesPersisted) Module.onSavesPersisted();
        });
    };
    Module.dropElevenSaves = saves;
    const bounded = (promise, ms) => Promise.race([promise, new Promise((resolve) =>
        setTimeout(() => resolve("timed out after " + ms / 1000 + " s"), ms))]);
    let indexedDBHere = false;
    try { indexedDBHere = typeof indexedDB !== "undefined" && !!indexedDB; } catch (error) {}
    if (!indexedDBHere || typeof IDBFS === "undefined") {
        console.warn("drop-eleven: this browser has no IndexedDB: the saves are not kept");
        saves.failed = "missing";
        return 0;
    }
    try {
        FS.mkdirTree(path);
        FS.mount(IDBFS, {}, path);
    } catch (error) {
        console.warn("drop-eleven: cannot keep " + path + " in IndexedDB: " + error);
        saves.failed = "mount";
        return 0;
    }
    // A load that never answers must not hold the game at its first frame.
    const problem = await bounded(new Promise((resolve) =>
        FS.syncfs(true, (error) => resolve(error ? String(error) : ""))), 10000);
    if (problem) {
        console.warn("drop-eleven: cannot load the saves from IndexedDB: " + problem);
        saves.failed = "load";
        return 0;
    }
    saves.loaded = true;
    // A closing or hidden page may never run another frame.
    const onHide = () => { if (document.visibilityState === "hidden") saves.persist(); };
    document.addEventListener("visibilitychange", onHide);
    window.addEventListener("pagehide", () => saves.persist());
    return 1;
});

// 1: this tab holds the folder; 0: another tab does (this one asks to be next, and takes over
// when that tab goes: dropElevenPagePoll); -1: the browser's locks fail (site data blocked).
EM_ASYNC_JS(int, dropElevenHoldFolder, (const char* directory), {
    const name = "drop-eleven:" + UTF8ToString(directory);
    const saves = Module.dropElevenSaves || (Module.dropElevenSaves = { persist() {} });
    const forever = () => new Promise(() => {});
    const answer = await new Promise((resolve) => {
        let settled = false;
        const settle = (value) => {
            if (settled) return false;
            settled = true;
            clearTimeout(timer);
            resolve(value);
            return true;
        };
        const timer = setTimeout(() => {
            if (settle(-1)) console.warn("drop-eleven: the browser's lock on the saves did not answer in 5 s");
        }, 5000);
        try {
            navigator.locks.request(name, { ifAvailable: true }, (lock) => {
                if (!lock) { settle(0); return undefined; }
                // Held until the page goes; a grant after the wait ended is given back.
                return settle(1) ? forever() : undefined;
            }).catch((error) => {
                if (settle(-1)) console.warn("drop-eleven: the browser's lock on the saves fails: " + error);
            });
        } catch (error) {
            if (settle(-1)) console.warn("drop-eleven: the browser's lock on the saves fails: " + error);
        }
    });
    if (answer === 1) saves.writable = !!saves.loaded;
    if (answer !== 0) return answer;
    // Next in line: granted when the tab that saves closes. What it saved last is read back
    // before this tab saves anything.
    navigator.locks.request(name, (lock) => {
        if (!saves.loaded) return forever();
        FS.syncfs(true, (error) => {
            if (error) {
                console.warn("drop-eleven: cannot load the other tab's saves: " + error);
                saves.failed = saves.failed || "load";
            } else {
                saves.takeOver = true;
            }
        });
        return forever();
    }).catch((error) => console.warn("drop-eleven: the browser's lock on the saves fails: " + error));
    return 0;
});

// 0: not a page (node: no locks, nothing to wait for); 1: a page with the browser's locks;
// 2: a page without them. Asked first without waiting: a program linked without ASYNCIFY (the
// tests under node) must not reach an async import at all.
EM_JS(int, dropElevenLocksHere, (), {
    if (typeof document === "undefined" || typeof navigator === "undefined") return 0;
    return navigator.locks && typeof navigator.locks.request === "function" ? 1 : 2;
});

// What changed in the page since the last frame: 1, the saves stopped reaching IndexedDB;
// 2, the other tab went and its saves are loaded, so this one may take over.
EM_JS(int, dropElevenPagePoll, (), {
    const saves = Module.dropElevenSaves;
    if (!saves) return 0;
    let changes = 0;
    if (saves.failed && saves.failed !== saves.polled) { saves.polled = saves.failed; changes |= 1; }
    if (saves.takeOver) { saves.takeOver = false; changes |= 2; }
    return changes;
});

EM_JS(void, dropElevenStartSaving, (), {
    const saves = Module.dropElevenSaves;
    if (saves && saves.loaded) saves.writable = true;
});

EM_JS(void, dropElevenShown, (), {
    if (Module.onFirstFrame && !Module.dropElevenDrawn) {
        Module.dropElevenDrawn = true;
        Module.onFirstFrame();
    }
});

EM_JS(void, dropElevenPersistSoon, (), {
    if (Module.dropElevenSaves) Module.dropElevenSaves.persist();
});

EM_ASYNC_JS(void, dropElevenWaitForNextFrame, (), {
    // How long the game's own work took, from the end of one wait to the start of the next.
    const timing = Module.dropElevenFrameTiming || (Module.dropElevenFrameTiming = { frames: 0, workMs: 0 });
    if (timing.resumed !== undefined) {
        timing.frames += 1;
        timing.workMs += performance.now() - timing.resumed;
    }
    if (typeof document === "undefined") {
        await new Promise((resolve) => setTimeout(resolve, 16));
        return;
    }
    await new Promise((resolve) => {
        let done = false;
        const finish = () => {
            if (done) return;
            done = true;
            document.removeEventListener("visibilitychange", finish);
            resolve();
        };
        // Hiding the page stops animation frames: that change ends the wait too.
        document.addEventListener("visibilitychange", finish);
        if (document.hidden) setTimeout(finish, 250);
        else requestAnimationFrame(finish);
    });
    timing.resumed = performance.now();
});

EM_JS(int, dropElevenConnection, (), {
    if (typeof navigator === "undefined") return 0;
    if (navigator.onLine === false) return 1;
    const type = navigator.connection && navigator.connection.type;
    return type === "cellular" ? 2 : 3;
});

EM_JS(int, dropElevenPageHidden, (), {
    return typeof document !== "undefined" && document.hidden ? 1 : 0;
});
// clang-format on
#endif

namespace engine::browser {

namespace {

std::vector<std::function<void()>>& TakeOverSteps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

}  // namespace

void WhenSavingTakenOver(std::function<void()> step) {
    TakeOverSteps().push_back(std::move(step));
}

#ifdef __EMSCRIPTEN__
namespace {

constexpr const char* kCannotSaveHere = "Your progress can't be saved in this browser.";
constexpr const char* kAnotherTab = "Open in another tab: this one doesn't save";

// Once the saves cannot be kept, nothing this run says otherwise.
bool cannotSave = false;

// Between two frames, on the main thread: what the page learnt meanwhile reaches the game.
void PollPage() {
    const int changes = dropElevenPagePoll();
    if ((changes & 1) != 0) {
        cannotSave = true;
        SaveNotice::Set(kCannotSaveHere);
    }
    if ((changes & 2) != 0) {
        dropElevenStartSaving();
        for (const auto& step : TakeOverSteps())
            step();
        if (!cannotSave) SaveNotice::Set("");
        Log::Info("Browser: the other tab of the game closed; this one saves from now on");
    }
}

}  // namespace

bool KeepFolder(const std::filesystem::path& directory) {
    const bool kept = dropElevenKeepFolder(directory.c_str()) != 0;
    if (!kept) {
        cannotSave = true;
        SaveNotice::Set(kCannotSaveHere);
    }
    return kept;
}

bool HoldFolder(const std::filesystem::path& directory) {
    switch (dropElevenLocksHere()) {
        case 0:
            return true;
        case 1:
            break;
        default:
            // Nothing would keep two tabs from saving over each other: this one keeps its saves
            // in memory, as where IndexedDB fails.
            Log::Warning("Browser: this browser has no locks between tabs; the saves are not kept");
            cannotSave = true;
            SaveNotice::Set(kCannotSaveHere);
            return true;
    }
    switch (dropElevenHoldFolder(directory.c_str())) {
        case 1:
            return true;
        case 0:
            if (!cannotSave) SaveNotice::Set(kAnotherTab);
            return false;
        default:
            cannotSave = true;
            SaveNotice::Set(kCannotSaveHere);
            return true;
    }
}

void PersistSoon() {
    dropElevenPersistSoon();
}

void WaitForNextFrame() {
    dropElevenShown();
    dropElevenWaitForNextFrame();
    PollPage();
}

void BreatheIfBusy() {
    static double last = emscripten_get_now();
    if (emscripten_get_now() - last < 50.0) return;
    dropElevenShown();
    emscripten_sleep(0);
    PollPage();
    last = emscripten_get_now();
}

bool PageHidden() {
    return dropElevenPageHidden() != 0;
}

Connection CurrentConnection() {
    switch (dropElevenConnection()) {
        case 1:
            return Connection::Offline;
        case 2:
            return Connection::MobileData;
        case 3:
            return Connection::OtherLink;
        default:
            return Connection::Unknown;
    }
}

int Finish(int status) {
    emscripten_force_exit(status);
    return status;
}
#else
bool KeepFolder(const std::filesystem::path&) {
    return false;
}
bool HoldFolder(const std::filesystem::path&) {
    return true;
}
void PersistSoon() {}
void WaitForNextFrame() {}
void BreatheIfBusy() {}
bool PageHidden() {
    return false;
}
Connection CurrentConnection() {
    return Connection::Unknown;
}
int Finish(int status) {
    return status;
}
#endif

}  // namespace engine::browser

#ifdef __EMSCRIPTEN__
// What the game tells the player about their saves, for the page's tests to read.
extern "C" EMSCRIPTEN_KEEPALIVE const char* drop_eleven_save_notice() {
    return engine::SaveNotice::Text().c_str();
}
#endif
