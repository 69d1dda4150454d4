#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/BoardServer.h"
#include "app/GameInProgress.h"
#include "app/GameProcess.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers do not expect.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Area {
    int x, y, w, h;
};

std::ostream& operator<<(std::ostream& out, const Area& a) {
    return out << a.w << "x" << a.h << "+" << a.x << "+" << a.y;
}

// Where the 1080x1920 view must show inside an area: as large as fits, centred, bars beside.
Area Letterbox(const Area& area) {
    const double scale = std::min(area.w / 1080.0, area.h / 1920.0);
    const int w = static_cast<int>(1080.0 * scale);
    const int h = static_cast<int>(1920.0 * scale);
    return {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Asks politely, then firmly, and always reaps the child.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (auto due = Clock::now() + 5s; Clock::now() < due; std::this_thread::sleep_for(20ms)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The game, its output written to `outPath` and `errPath`.
pid_t SpawnGame(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    const pid_t game = Spawn(args, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return game;
}

// Stops the game when the test ends early; a pid of 0 once it was reaped.
struct Stopper {
    pid_t pid;
    ~Stopper() { Stop(pid); }
};

/// A private Xvfb with no window manager, on a display number it picks itself, so that tests
/// run side by side never share one.
class XServer {
public:
    XServer(const std::string& exe, int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = Spawn(
            {exe, "-displayfd", std::to_string(fds[1]), "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
            {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        for (char c = 0; poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
    }
    ~XServer() {
        if (display_ != nullptr) XCloseDisplay(display_);
        Stop(pid_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Name() const { return name_; }
    ::Display* Connection() const { return display_; }
    Window Root() const { return DefaultRootWindow(display_); }

    /// The first mapped top-level window (there is no window manager to wrap it in a frame).
    std::optional<Window> TopWindow() const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(display_, Root(), &root, &parent, &children, &count) == 0) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = children[i];
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Area Placement(Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.x, attributes.y, attributes.width, attributes.height};
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    ::Display* display_ = nullptr;
};

// The game's environment on `server`: no sound device, a home of its own in `dir`.
std::vector<std::string> GameEnvironment(const XServer& server,
                                         const testing_support::TempDir& dir) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view key = text.substr(0, text.find('='));
        if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "XAUTHORITY" &&
            key.rfind("SDL_", 0) != 0 && key != "HOME" && key != "XDG_DATA_HOME")
            env.emplace_back(text);
    }
    env.push_back("DISPLAY=" + server.Name());
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("HOME=" + dir.Path().string());
    env.push_back("XDG_DATA_HOME=" + dir.Path().string() + "/xdg");
    return env;
}

// The exit status counts here: in a sanitizer build the leak checker must not fail a run for
// what the system's D-Bus library keeps when SDL opens a window.
std::vector<std::string> WithoutSystemLeaks(std::vector<std::string> env,
                                            const testing_support::TempDir& dir) {
    const std::string file = (dir.Path() / "lsan.supp").string();
    std::ofstream(file) << "leak:libdbus-1.so\n";
    std::string options = "LSAN_OPTIONS=suppressions=" + file;
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it->rfind("LSAN_OPTIONS=", 0) != 0) continue;
        options += ":" + it->substr(13);
        env.erase(it);
        break;
    }
    env.push_back(options);
    return env;
}

struct Rgb {
    int r, g, b;
};

/// What a player sees: the whole X screen, read back from the server.
class ScreenImage {
public:
    explicit ScreenImage(const XServer& server) {
        XWindowAttributes root{};
        XGetWindowAttributes(server.Connection(), server.Root(), &root);
        image_ = XGetImage(server.Connection(), server.Root(), 0, 0, root.width, root.height,
                           AllPlanes, ZPixmap);
    }
    ~ScreenImage() {
        if (image_ != nullptr) XDestroyImage(image_);
    }
    ScreenImage(const ScreenImage&) = delete;
    ScreenImage& operator=(const ScreenImage&) = delete;

    bool Valid() const { return image_ != nullptr; }
    Rgb At(int x, int y) const {
        const unsigned long pixel = XGetPixel(image_, x, y);
        return {static_cast<int>(pixel >> 16 & 0xff), static_cast<int>(pixel >> 8 & 0xff),
                static_cast<int>(pixel & 0xff)};
    }
    /// The smallest area holding every pixel that is not (nearly) black.
    Area Lit() const {
        int left = image_->width, top = image_->height, right = -1, bottom = -1;
        for (int y = 0; y < image_->height; ++y) {
            for (int x = 0; x < image_->width; ++x) {
                const Rgb c = At(x, y);
                if (std::max({c.r, c.g, c.b}) <= 24) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        return right < 0 ? Area{0, 0, 0, 0} : Area{left, top, right - left + 1, bottom - top + 1};
    }

private:
    XImage* image_ = nullptr;
};

bool Near(const Area& a, const Area& b) {
    const int slack = 2;  // rounding and filtering at the view's edges
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack &&
           std::abs(a.x + a.w - (b.x + b.w)) <= slack && std::abs(a.y + a.h - (b.y + b.h)) <= slack;
}

// The pause and leaderboard buttons at the top right of the view, in view pixels (y down).
bool TopButtonsShow(const ScreenImage& screen, const Area& view) {
    for (const auto& [vx, vy] : {std::pair{800, 110}, std::pair{940, 110}}) {
        const Rgb c = screen.At(view.x + vx * view.w / 1080, view.y + vy * view.h / 1920);
        const bool orange = c.r > c.g && c.g > c.b && c.r - c.b > 60;
        if (!orange) return false;
    }
    return true;
}

struct Case {
    const char* name;
    int screenWidth, screenHeight;
    const char* windowArgs;
    std::optional<Area> resizeTo;  // the window moved and resized from outside once shown
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class WindowOnXServer : public ::testing::TestWithParam<Case> {};

TEST_P(WindowOnXServer, ShowsTheWholeLetterboxedViewWithItsTopButtons) {
    const Case& c = GetParam();
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server(*xvfb, c.screenWidth, c.screenHeight);
    ASSERT_NE(server.Connection(), nullptr) << "Xvfb did not start";

    testing_support::TempDir dir;
    const std::vector<std::string> env = GameEnvironment(server, dir);
    std::vector<std::string> args{
        DROP_ELEVEN_EXE, "--seed",   "1",      "--network",  "none",
        "--no-ads",      "--frames", "100000", "--data-dir", dir.Path().string() + "/data"};
    std::stringstream windowArgs(c.windowArgs);
    for (std::string arg; windowArgs >> arg;)
        args.push_back(arg);
    const std::string errPath = (dir.Path() / "err.txt").string();
    const pid_t game = SpawnGame(args, env, "/dev/null", errPath);
    ASSERT_GT(game, 0);
    Stopper stopper{game};

    // The view settles some frames after the window maps (the opening screen comes first), so
    // look until it shows or time runs out. `area` is where the view belongs; by default the
    // game window as it is now placed.
    auto waitForView = [&](const char* when, std::optional<Area> area) {
        Area expected{}, lit{};
        bool buttons = false;
        for (auto due = Clock::now() + 15s; Clock::now() < due; std::this_thread::sleep_for(50ms)) {
            if (waitpid(game, nullptr, WNOHANG) == game) {
                stopper.pid = 0;  // reaped: nothing left to stop
                break;
            }
            const std::optional<Window> window = server.TopWindow();
            if (!window) continue;
            expected = Letterbox(area ? *area : server.Placement(*window));
            ScreenImage screen(server);
            if (!screen.Valid()) continue;
            lit = screen.Lit();
            buttons = TopButtonsShow(screen, expected);
            if (Near(lit, expected) && buttons) return;
        }
        std::stringstream err;
        err << std::ifstream(errPath).rdbuf();
        FAIL() << when << (stopper.pid == 0 ? " (the game ended)" : "") << ": expected the view at "
               << expected << ", lit area " << lit << (buttons ? "" : ", top buttons not seen")
               << "\n"
               << err.str();
    };
    const bool fullscreen = std::string_view(c.windowArgs) == "--fullscreen";
    waitForView("after start", fullscreen ? std::optional(Area{0, 0, c.screenWidth, c.screenHeight})
                                          : std::nullopt);
    if (testing::Test::HasFatalFailure() || !c.resizeTo) return;
    const Window window = *server.TopWindow();
    XMoveResizeWindow(server.Connection(), window, c.resizeTo->x, c.resizeTo->y, c.resizeTo->w,
                      c.resizeTo->h);
    XSync(server.Connection(), False);
    waitForView("after a resize", c.resizeTo);
}

INSTANTIATE_TEST_SUITE_P(
    NoWindowManager, WindowOnXServer,
    ::testing::Values(
        Case{"FullscreenOnALandscapeScreen", 1280, 1024, "--fullscreen", {}},
        Case{"FullscreenOnATallScreen", 600, 1400, "--fullscreen", {}},
        Case{"FullscreenThenResized", 1280, 1024, "--fullscreen", Area{0, 0, 640, 480}},
        Case{"WindowThenResized", 1280, 1024, "--window 360x640", Area{100, 50, 900, 700}}),
    [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// A window's frames last as long as the display takes (a stall, a slow one), and the window may
// lose the focus (the game pauses): its recording keeps both, so that the headless replay a
// leaderboard server plays gives the very same run.
TEST(WindowRun, ARunInAWindowThatLostTheFocusReplaysHeadlessToTheSameFigures) {
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server(*xvfb, 800, 1000);
    ASSERT_NE(server.Connection(), nullptr) << "Xvfb did not start";
    testing_support::TempDir dir;
    const std::string record = (dir.Path() / "window.rec").string();
    const std::string outPath = (dir.Path() / "out.txt").string();
    const pid_t game =
        SpawnGame({DROP_ELEVEN_EXE, "--seed", "4", "--autoplay", "--network", "wifi", "--frames",
                   "600", "--stats", "--window", "270x480", "--record", record, "--data-dir",
                   dir.Path().string() + "/data"},
                  WithoutSystemLeaks(GameEnvironment(server, dir), dir), outPath, "/dev/null");
    ASSERT_GT(game, 0);
    Stopper stopper{game};

    // Some seconds in, the game stalls for half a second (a frame far longer than the others),
    // then the focus goes to a window of ours for a second and comes back.
    std::this_thread::sleep_for(3500ms);
    kill(game, SIGSTOP);
    std::this_thread::sleep_for(500ms);
    kill(game, SIGCONT);
    std::this_thread::sleep_for(500ms);
    const std::optional<Window> gameWindow = server.TopWindow();
    ASSERT_TRUE(gameWindow.has_value());
    ::Display* x = server.Connection();
    const Window other = XCreateSimpleWindow(x, server.Root(), 500, 0, 50, 50, 0, 0, 0);
    XMapWindow(x, other);
    XSync(x, False);
    std::this_thread::sleep_for(100ms);
    XSetInputFocus(x, other, RevertToParent, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(1s);
    XSetInputFocus(x, *gameWindow, RevertToParent, CurrentTime);
    XSync(x, False);
    // Escape on the pause popup resumes the game.
    std::this_thread::sleep_for(300ms);
    for (const int type : {KeyPress, KeyRelease}) {
        XKeyEvent key{};
        key.type = type;
        key.display = x;
        key.window = *gameWindow;
        key.root = server.Root();
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(x, XK_Escape);
        XSendEvent(x, *gameWindow, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&key));
        XSync(x, False);
        std::this_thread::sleep_for(50ms);
    }
    int status = -1;
    for (auto due = Clock::now() + 60s;
         Clock::now() < due && waitpid(game, &status, WNOHANG) != game;)
        std::this_thread::sleep_for(20ms);
    stopper.pid = 0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::stringstream recorded;
    recorded << std::ifstream(record).rdbuf();
    EXPECT_NE(recorded.str().find(" time "), std::string::npos) << "no frame times recorded";
    EXPECT_NE(recorded.str().find(" focus lost\n"), std::string::npos)
        << recorded.str().substr(0, 2000);
    EXPECT_NE(recorded.str().find(" focus gained\n"), std::string::npos);
    EXPECT_NE(recorded.str().find(" key down escape\n"), std::string::npos);
    std::stringstream windowOut;
    windowOut << std::ifstream(outPath).rdbuf();
    testing_support::TempDir fresh;
    const app_testing::GameRun replayed =
        app_testing::RunGame(fresh, "--headless --frames 600 --stats --replay '" + record + "'");
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    for (const char* figure : {"frames", "score", "merges", "balls", "games", "max_cost"})
        EXPECT_EQ(app_testing::StatsFigure(replayed.out, figure),
                  app_testing::StatsFigure(windowOut.str(), figure))
            << figure << "\nwindow: " << windowOut.str() << "replay: " << replayed.out;
    EXPECT_GE(app_testing::StatsFigure(windowOut.str(), "balls"), 3) << windowOut.str();
}

// A key pressed and let go in the game's window, as a player's keyboard sends it.
void PressKey(::Display* x, Window root, Window window, KeySym symbol) {
    for (const int type : {KeyPress, KeyRelease}) {
        XKeyEvent key{};
        key.type = type;
        key.display = x;
        key.window = window;
        key.root = root;
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(x, symbol);
        XSendEvent(x, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&key));
        XSync(x, False);
        std::this_thread::sleep_for(60ms);
    }
}

// A person playing in a window, online: the game asks the server for its sessions, the player
// drops ball after ball with the keys until the game is over, and the server (its time bound
// and limits as they are by default) plays the run again and ranks it under the player's name.
TEST(WindowRun, AGamePlayedInAWindowIsRankedOnThePlayersBoard) {
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    testing_support::TempDir dir;
    // Its default settings: the time bound and every limit as in front of the internet.
    app_testing::BoardServer board(dir.Path() / "server", app_testing::BoardServer::Clock::Real);
    if (!board.Built()) GTEST_SKIP() << "no drop-eleven-server in this build";
    ASSERT_TRUE(board.Running());
    XServer server(*xvfb, 800, 1000);
    ASSERT_NE(server.Connection(), nullptr) << "Xvfb did not start";
    const std::string data = dir.Path().string() + "/data";
    const std::vector<std::string> env = WithoutSystemLeaks(GameEnvironment(server, dir), dir);
    const std::vector<std::string> common = {
        DROP_ELEVEN_EXE, "--network",  "wifi", "--no-ads",          "--window",
        "270x480",       "--data-dir", data,   "--leaderboard-url", board.Url()};
    // A first launch signs up and takes sessions while the guide is read.
    {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--player-name", "Window Ada", "--frames", "240"});
        const pid_t game = SpawnGame(args, env, (dir.Path() / "first.txt").string(),
                                     (dir.Path() / "first-err.txt").string());
        ASSERT_GT(game, 0);
        int status = -1;
        for (auto due = Clock::now() + 60s;
             Clock::now() < due && waitpid(game, &status, WNOHANG) != game;)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Its game began before the sessions came, so it would go unranked: the game played here
    // is a new one, not that one played on.
    std::filesystem::remove(std::filesystem::path(data) / app::GameInProgress::kFileName);
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--games", "1", "--stats"});
    const std::string outPath = (dir.Path() / "out.txt").string();
    const std::string errPath = (dir.Path() / "err.txt").string();
    const pid_t game = SpawnGame(args, env, outPath, errPath);
    ASSERT_GT(game, 0);
    Stopper stopper{game};
    std::this_thread::sleep_for(2s);
    const std::optional<Window> gameWindow = server.TopWindow();
    ASSERT_TRUE(gameWindow.has_value());
    // The window goes at the game over, before the process ends: keys sent to it then are
    // no longer anybody's.
    const XErrorHandler before = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    int status = -1;
    for (auto due = Clock::now() + 400s;
         Clock::now() < due && waitpid(game, &status, WNOHANG) != game;)
        PressKey(server.Connection(), server.Root(), *gameWindow, XK_space);
    XSetErrorHandler(before);
    stopper.pid = 0;
    std::stringstream said;
    said << std::ifstream(errPath).rdbuf();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said.str();
    std::stringstream out;
    out << std::ifstream(outPath).rdbuf();
    const int score = app_testing::StatsFigure(out.str(), "score");
    ASSERT_EQ(app_testing::StatsFigure(out.str(), "game_overs"), 1) << out.str();
    ASSERT_GT(score, 0) << out.str();

    // The board as another player reads it.
    const std::string bearer = board.SignUpViewer();
    std::string listed;
    for (auto due = Clock::now() + 120s; Clock::now() < due; std::this_thread::sleep_for(200ms)) {
        listed = board.Request("GET", "/v1/leaderboard", bearer);
        if (listed.find("\"score\":" + std::to_string(score)) != std::string::npos) break;
    }
    EXPECT_NE(listed.find("\"name\":\"Window Ada\""), std::string::npos) << listed << "\n"
                                                                         << said.str();
    EXPECT_NE(listed.find("\"score\":" + std::to_string(score)), std::string::npos)
        << listed << "\n"
        << said.str();
}

// The window game's run on `server` to its end, its stdout and stderr kept; waitpid's status.
int RunWindowGame(const XServer& server, const testing_support::TempDir& dir,
                  std::vector<std::string> args, std::string& out, std::string& err) {
    const std::string outPath = (dir.Path() / "window-out.txt").string();
    const std::string errPath = (dir.Path() / "window-err.txt").string();
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    args.insert(args.begin(), DROP_ELEVEN_EXE);
    const pid_t game =
        SpawnGame(args, WithoutSystemLeaks(GameEnvironment(server, dir), dir), outPath, errPath);
    Stopper stopper{game};
    int status = -1;
    for (auto due = Clock::now() + 60s;
         Clock::now() < due && waitpid(game, &status, WNOHANG) != game;)
        std::this_thread::sleep_for(20ms);
    stopper.pid = 0;
    out = testing_support::ReadBytes(outPath);
    err = testing_support::ReadBytes(errPath);
    return status;
}

// A game killed in the middle of play comes back at the next start exactly where it was kept
// (the same score, merges and balls as its recording played headless to that frame), paused;
// kept again when its window closes. A game kept by another version is set aside, never played.
TEST(WindowRun, AGameKilledMidPlayComesBackPausedWhereItStopped) {
    const std::optional<std::string> xvfb = FindOnPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server(*xvfb, 800, 1000);
    ASSERT_NE(server.Connection(), nullptr) << "Xvfb did not start";
    testing_support::TempDir dir;
    const std::filesystem::path data = dir.Path() / "data";
    const std::filesystem::path keptFile = data / app::GameInProgress::kFileName;
    const std::vector<std::string> window{"--network", "wifi",       "--window",
                                          "270x480",   "--data-dir", data.string()};
    std::vector<std::string> play{DROP_ELEVEN_EXE, "--autoplay"};
    play.insert(play.end(), window.begin(), window.end());
    const pid_t game = SpawnGame(play, WithoutSystemLeaks(GameEnvironment(server, dir), dir),
                                 "/dev/null", "/dev/null");
    ASSERT_GT(game, 0);
    Stopper stopper{game};
    // Kept every 2 s of play: killed once a few drops are in it.
    std::optional<app::GameInProgress::Kept> kept;
    for (auto due = Clock::now() + 60s; Clock::now() < due;) {
        auto parsed = app::GameInProgress::Parse(testing_support::ReadBytes(keptFile));
        if (auto* found = std::get_if<app::GameInProgress::Kept>(&parsed);
            found != nullptr && found->frames >= 480) {
            kill(game, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    Stop(game);
    stopper.pid = 0;
    // The kept game played headless to where it was kept: what a start must show.
    const auto keptFigures = [&](const char* what) -> std::optional<std::string> {
        auto parsed = app::GameInProgress::Parse(testing_support::ReadBytes(keptFile));
        if (!std::holds_alternative<app::GameInProgress::Kept>(parsed)) {
            ADD_FAILURE() << "nothing kept " << what;
            return std::nullopt;
        }
        kept = std::get<app::GameInProgress::Kept>(parsed);
        const std::string replay = (dir.Path() / "kept.rec").string();
        std::ofstream(replay, std::ios::trunc) << kept->recording;
        testing_support::TempDir fresh;
        const app_testing::GameRun replayed = app_testing::RunGame(
            fresh, "--headless --stats --frames " + std::to_string(kept->frames) + " --replay '" +
                       replay + "' --data-dir '" + (fresh.Path() / "data").string() + "'");
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        return replayed.out;
    };
    const std::optional<std::string> killed = keptFigures("before the kill");
    ASSERT_TRUE(killed);
    ASSERT_GE(app_testing::StatsFigure(*killed, "balls"), 3) << *killed;

    // Twice: each start plays the kept game forward and shows it paused, and its window closes
    // 4 s later with the game kept again, pause and all: the next start comes back to it too.
    std::vector<std::string> resume{"--frames", "240", "--stats"};
    resume.insert(resume.end(), window.begin(), window.end());
    std::string expected = *killed;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        std::string out;
        std::string err;
        const int status = RunWindowGame(server, dir, resume, out, err);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
        EXPECT_NE(err.find("the game in progress is back where it stopped, paused"),
                  std::string::npos)
            << err;
        for (const char* figure : {"score", "merges", "balls", "max_cost"})
            EXPECT_EQ(app_testing::StatsFigure(out, figure),
                      app_testing::StatsFigure(expected, figure))
                << figure << "\nshown: " << out << "kept: " << expected;
        EXPECT_NE(out.find("\"paused\": true"), std::string::npos) << out;
        const std::optional<std::string> keptAgain = keptFigures("at the window's close");
        ASSERT_TRUE(keptAgain);
        EXPECT_NE(keptAgain->find("\"paused\": true"), std::string::npos)
            << "the pause is not in the kept game: " << *keptAgain;
        for (const char* figure : {"score", "merges", "balls", "max_cost"})
            EXPECT_EQ(app_testing::StatsFigure(*keptAgain, figure),
                      app_testing::StatsFigure(out, figure))
                << figure << " kept again unlike shown\nshown: " << out << "kept: " << *keptAgain;
        expected = *keptAgain;
    }

    // Made by another build: moved aside with a word, and a new game starts.
    kept->version = "0.0.0-another";
    std::ofstream(keptFile, std::ios::trunc) << app::GameInProgress::Text(*kept);
    std::string out;
    std::string err;
    const int status = RunWindowGame(server, dir, resume, out, err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
    EXPECT_NE(err.find("it was played on version \"0.0.0-another\""), std::string::npos) << err;
    EXPECT_EQ(app_testing::StatsFigure(out, "score"), 0) << out;
    std::size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        aside += entry.path().filename().string().starts_with("game-in-progress.damaged-");
    EXPECT_EQ(aside, 1u);
}

}  // namespace
