#pragma once

#include <filesystem>
#include <functional>

namespace engine::browser {

/// True in the build that runs in a web page; everything below does nothing elsewhere.
constexpr bool kInBrowser =
#ifdef __EMSCRIPTEN__
    true;
#else
    false;
#endif

/// Keeps `directory` in the page's IndexedDB: made when missing, mounted there and filled with
/// what an earlier visit saved. Waits for that load (10 s at most), so the store reads the saved
/// files. False (and the folder plays on in memory, lost with the page) where the page has no
/// IndexedDB, as under node, or when the load failed or did not end (site data blocked); the
/// console says why and, in a page, SaveNotice tells the player.
bool KeepFolder(const std::filesystem::path& directory);

/// Takes the browser's lock on `directory`, shared by every tab of this site, for as long as
/// the page lives (waiting 5 s at most); false when another tab holds it, with a SaveNotice.
/// That tab asks to be next: once the other closes, it loads what that one saved and runs the
/// WhenSavingTakenOver steps between two frames. True natively and under node; true also where
/// the page's locks fail or are missing (the folder then stays in memory, with a SaveNotice).
bool HoldFolder(const std::filesystem::path& directory);

/// Adds a step to what a tab that played without saving does when it takes over saving (the
/// store reading its file again). Runs on the main thread between two frames; never natively.
void WhenSavingTakenOver(std::function<void()> step);

/// Asks for the kept folders to be written back to IndexedDB soon (after a save): the page
/// writes them in the background, one write at a time, and again when it is hidden or closed.
void PersistSoon();

/// Hands the thread back to the page until it is time for the next frame: the page's next
/// animation frame, or while the page is hidden (when animation frames stop), a slow timer, so
/// that a hidden page still notices it is hidden and pauses. The first call tells the page that
/// a frame is on the canvas (its loading screen goes).
void WaitForNextFrame();

/// Lets the page handle its events during a long run without frames on screen (headless):
/// returns at once unless some 50 ms passed since the page last had the thread.
void BreatheIfBusy();

/// Ends the program with `status`: natively returns it, for main to return; in a page ends the
/// run there and then (the page's onExit hears it), even while the page's timers and audio
/// would keep the program alive.
int Finish(int status);

/// How the browser says the device is connected (navigator.onLine, and navigator.connection's
/// type where the browser has it). Natively, Unknown: the system is read instead.
enum class Connection { Unknown, Offline, MobileData, OtherLink };
Connection CurrentConnection();

/// True while the page is hidden (another tab, a minimised window, a phone's lock screen).
bool PageHidden();

}  // namespace engine::browser
