#include "engine/platform/Browser.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page side lives in JavaScript: the folder kept in IndexedDB, the write-backs and the
// frame waits. ASYNCIFY lets the game's own loop wait on the page's promises in place.

// clang-format off
EM_ASYNC_JS(int, dropElevenKeepFolder, (const char* directory), {
    const path = UTF8ToString(directory);
    if (typeof indexedDB === "undefined" || typeof IDBFS === "undefined") return 0;
    try {
        FS.mkdirTree(path);
        FS.mount(IDBFS, {}, path);
    } catch (error) {
        console.warn("drop-eleven: cannot keep " + path + " in IndexedDB: " + error);
        return 0;
    }
    const loaded = await new Promise((resolve) => FS.syncfs(true, (error) => {
        if (error) console.warn("drop-eleven: cannot load the saves from IndexedDB: " + error);
        resolve(!error);
    }));
    // One write-back at a time; a request during one runs once more after it.
    const saves = { running: false, again: false };
    saves.persist = () => {
        if (saves.running) { saves.again = true; return; }
        saves.running = true;
        FS.syncfs(false, (error) => {
            if (error) console.warn("drop-eleven: cannot write the saves to IndexedDB: " + error);
            saves.running = false;
            if (saves.again) { saves.again = false; saves.persist(); }
            else if (Module.onSavesPersisted) Module.onSavesPersisted();
        });
    };
    Module.dropElevenSaves = saves;
    // A closing or hidden page may never run another frame.
    const onHide = () => { if (document.visibilityState === "hidden") saves.persist(); };
    document.addEventListener("visibilitychange", onHide);
    window.addEventListener("pagehide", () => saves.persist());
    return loaded ? 1 : 0;
});

EM_ASYNC_JS(int, dropElevenHoldFolder, (const char* directory), {
    if (typeof navigator === "undefined" || !navigator.locks) return 1;
    const name = "drop-eleven:" + UTF8ToString(directory);
    return await new Promise((resolve) => {
        navigator.locks.request(name, { ifAvailable: true }, (lock) => {
            resolve(lock ? 1 : 0);
            // Held until the page goes.
            return lock ? new Promise(() => {}) : undefined;
        });
    });
});

// Asked first without waiting: a program linked without ASYNCIFY (the tests under node) must
// not reach an async import at all.
EM_JS(int, dropElevenHasLocks, (), {
    return typeof navigator !== "undefined" && navigator.locks ? 1 : 0;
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

#ifdef __EMSCRIPTEN__
bool KeepFolder(const std::filesystem::path& directory) {
    return dropElevenKeepFolder(directory.c_str()) != 0;
}

bool HoldFolder(const std::filesystem::path& directory) {
    if (dropElevenHasLocks() == 0) return true;
    return dropElevenHoldFolder(directory.c_str()) != 0;
}

void PersistSoon() {
    dropElevenPersistSoon();
}

void WaitForNextFrame() {
    dropElevenWaitForNextFrame();
}

void BreatheIfBusy() {
    static double last = emscripten_get_now();
    if (emscripten_get_now() - last < 50.0) return;
    emscripten_sleep(0);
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
