#include "app/App.h"

#include "Backend/VAdmobManager.h"
#include "Scripts/GameManager.h"
#include "Scripts/Managers/VInternetManager.h"
#include "Scripts/UserPrefs.h"
#include "app/AutoPlayer.h"
#include "app/GameInProgress.h"
#include "app/InputRecording.h"
#include "app/PageState.h"
#include "app/RunStats.h"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "engine/audio/AudioSystem.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Browser.h"
#include "engine/render/ScreenshotCapture.h"
#include "engine/storage/DataLock.h"
#include "scene/SceneCatalog.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/games/GamesPlatform.h"
#include "sdk/games/LeaderboardFile.h"
#include "sdk/games/OnlineClient.h"
#include "sdk/network/Reachability.h"

namespace app {

namespace {
// An absolute path from the environment, or empty: the XDG rules count empty and relative
// values as unset.
std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    std::filesystem::path path = value;
    return path.is_absolute() ? path : std::filesystem::path{};
}

// Where the saves live: --data-dir, else drop-eleven/ in the user's data folder
// ($XDG_DATA_HOME, else $HOME/.local/share). With neither there is no folder a player would
// look in (the working directory may be anything), so the game does not start: the folder, or
// one line saying what to do.
std::variant<std::filesystem::path, std::string> ChooseDataDirectory(
    const std::filesystem::path& given) {
    if (!given.empty()) return given;
    if (auto data = AbsoluteFromEnvironment("XDG_DATA_HOME"); !data.empty())
        return data / "drop-eleven";
    if (auto home = AbsoluteFromEnvironment("HOME"); !home.empty())
        return home / ".local" / "share" / "drop-eleven";
    return std::string(
        "no folder for the saves: neither HOME nor XDG_DATA_HOME is set to an "
        "absolute path; name one with --data-dir DIR");
}

volatile std::sig_atomic_t quitSignalled = 0;
void OnQuitSignal(int) {
    quitSignalled = 1;
}
}  // namespace

void App::CatchQuitSignals() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that a signal in the middle of a read or a save does not fail it.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A log read through a pipe that closed (`| head`) must not end the game and lose what is
    // on screen: the write fails and the line is dropped.
    std::signal(SIGPIPE, SIG_IGN);
}

int App::Run(const Options& options) {
    // Refusals that need no window come first, before anything is opened for writing.
    if (!options.record.empty() && !options.replay.empty()) {
        const std::string problem = InputRecorder::OverwriteProblem(options.record, options.replay);
        if (!problem.empty()) {
            std::fprintf(stderr, "drop-eleven: %s\n", problem.c_str());
            return 2;
        }
    }
    const auto dataDir = ChooseDataDirectory(options.dataDir);
    if (auto* error = std::get_if<std::string>(&dataDir)) {
        std::fprintf(stderr, "drop-eleven: %s\n", error->c_str());
        return 1;
    }
    if (!options.record.empty()) {
        const std::string problem = InputRecorder::TargetProblem(
            options.record, std::get<std::filesystem::path>(dataDir), options.screenshot);
        if (!problem.empty()) {
            std::fprintf(stderr, "drop-eleven: %s\n", problem.c_str());
            return 2;
        }
    }
    // A page keeps its saves in IndexedDB; they must be loaded before the store reads them.
    if (engine::browser::kInBrowser)
        engine::browser::KeepFolder(std::get<std::filesystem::path>(dataDir));

    std::unique_ptr<engine::Backend> backend;
    if (options.headless) {
        try {
            backend = std::make_unique<engine::HeadlessBackend>();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "drop-eleven: %s\n", error.what());
            return 1;
        }
    } else {
        engine::SdlWindowBackend::Settings settings;
        settings.width = options.windowWidth;
        settings.height = options.windowHeight;
        settings.fullscreen = options.fullscreen;
        auto window = engine::SdlWindowBackend::Open(settings);
        if (!window) return 1;  // it said why
        backend = std::move(window);
    }

    std::optional<InputRecording> replay;
    if (!options.replay.empty()) {
        auto loaded = InputRecording::Load(options.replay);
        if (auto* error = std::get_if<std::string>(&loaded)) {
            std::fprintf(stderr, "drop-eleven: %s\n", error->c_str());
            return 2;
        }
        replay = std::move(std::get<InputRecording>(loaded));
    }
    // A replay brings the seed of the run it recorded.
    std::uint32_t seed = replay         ? replay->seed
                         : options.seed ? *options.seed
                                        : static_cast<std::uint32_t>(std::time(nullptr));
    engine::Random::InitState(seed);
    engine::EngineSettings engineSettings{std::get<std::filesystem::path>(dataDir)};
    engineSettings.otherSavedFiles = {
        std::string(sdk::games::LeaderboardFile::kFileName), sdk::games::OnlineClient::kPlayerFile,
        sdk::games::OnlineClient::kQueueFile, sdk::games::OnlineClient::kServerFile,
        sdk::games::OnlineClient::kSessionsFile};
    std::unique_ptr<engine::Engine> made;
    try {
        made = std::make_unique<engine::Engine>(*backend, std::move(engineSettings));
    } catch (const std::exception& error) {
        // A missing font and the like: nothing can be shown without it.
        std::fprintf(stderr, "drop-eleven: %s\n", error.what());
        return 1;
    }
    engine::Engine& engine = *made;
    const std::filesystem::path& dataPath = std::get<std::filesystem::path>(dataDir);
    // Live play in a window or a page keeps its game in progress, and takes up one an earlier
    // launch left unfinished: played forward to where it stopped (the window neither draws nor
    // listens meanwhile), then shown paused. Headless runs, replays and chosen seeds are tools'
    // and tests' runs, many on one folder: they neither keep nor take one.
    const bool isReplay = replay.has_value();
    const bool keepsGame = !options.headless && !isReplay && !options.seed;
    GameInProgress inProgress(dataPath, keepsGame && !engine::DataLock::HeldByAnother(dataPath));
    std::optional<GameInProgress::Kept> resumed;
    // A run told to end after so many games (a test's, a measurement's) counts them from their
    // start: it leaves a kept game for the next launch.
    if (keepsGame && !options.games) {
        std::string notice;
        resumed = inProgress.Take(DROP_ELEVEN_VERSION, notice);
        if (!notice.empty()) engine::Log::Warning(notice);
        if (resumed) {
            auto parsed = InputRecording::Parse(resumed->recording);
            if (auto* problem = std::get_if<std::string>(&parsed);
                problem != nullptr || !std::get<InputRecording>(parsed).HasGames()) {
                engine::Log::Warning("the game in progress cannot be played on (" +
                                     (problem ? *problem : std::string("it holds no game")) +
                                     "); a new game starts");
                inProgress.Clear();
                resumed.reset();
            } else {
                replay = std::move(std::get<InputRecording>(parsed));
                seed = replay->seed;
                engine::Random::InitState(seed);
                // The guide shows (or not) as it did at that game's start.
                if (resumed->guide) UserPrefs::GuideShowed(false);
            }
        }
    }
    auto* window = dynamic_cast<engine::SdlWindowBackend*>(backend.get());
    if (resumed && window != nullptr) window->SetCatchingUp(1.0 / 60.0);
    if (resumed) engine.Audio().SetMuted(true);
    // The online leaderboard: off unless the player named a server, now or on an earlier
    // launch. A replay is a run played before; it is not sent again.
    std::string leaderboardUrl = options.leaderboardUrl == "off" ? std::string{}
                                 : options.leaderboardUrl.empty()
                                     ? sdk::games::OnlineClient::StoredUrl(dataPath)
                                     : options.leaderboardUrl;
    // The copy that saves there owns the kept address: this one uses what it was given.
    if (!options.leaderboardUrl.empty() && engine::DataLock::HeldByAnother(dataPath)) {
        std::fprintf(stderr,
                     "drop-eleven: another copy of the game saves in the data folder; the "
                     "leaderboard address is used now but not kept\n");
    } else if (!options.leaderboardUrl.empty()) {
        std::string error;
        if (!sdk::games::OnlineClient::StoreUrl(dataPath, leaderboardUrl, error))
            std::fprintf(stderr, "drop-eleven: the leaderboard address is not kept: %s\n",
                         error.c_str());
    }
    std::optional<sdk::games::OnlineClient> online;
    if (!leaderboardUrl.empty() && !isReplay)
        online.emplace(leaderboardUrl, dataPath, options.playerName);
    if (online) online->ListAutoplayBoard(options.autoplay);
    sdk::games::GamesPlatform::Instance().SetOnline(online ? &*online : nullptr);
    // The replay depends on it, so it is read before the scene can show the guide.
    const bool guideAtLaunch = !UserPrefs::GuideShowed();
    engine::ScreenshotCapture screenshot(*backend, options.screenshot);
    engine.AddModule(screenshot);
    if (options.network) sdk::network::Reachability::Force(*options.network);
    // A recording made before each game had its own seed plays as it always did: no seed
    // source, and PLAY AGAIN restarts within the scene.
    const bool perGame = !replay || replay->HasGames();
    const bool startsRestarted = replay && !replay->events.empty() &&
                                 replay->events.front().frame == 0 &&
                                 replay->events.front().source == InputRecording::Source::Restart;
    // Nobody taps an ad's close button in these runs; a replay closes them as its run did.
    const bool adsCloseThemselves =
        (options.headless || options.autoplay) && !(replay && replay->adsClosedByTap);
    // Opened before the scene loads: what the game reads of the internet while it loads is
    // part of the run. The online leaderboard (and a test) gets each game on its own.
    InputRecorder recorder;
    InputRecorder gameRecorder;
    const bool keepGames = online || !options.testGameReplays.empty() || keepsGame;
    if (keepGames)
        gameRecorder.StartInMemory(0, startsRestarted, std::nullopt, !adsCloseThemselves);
    if (!options.record.empty()) {
        std::string error;
        if (!recorder.Open(options.record, seed, error)) {
            std::fprintf(stderr, "drop-eleven: %s\n", error.c_str());
            return 1;
        }
    }
    if (startsRestarted) recorder.RecordRestart(0);
    std::optional<sdk::network::ReachabilityKind> lastNetwork;
    struct StopListening {
        ~StopListening() { sdk::network::Reachability::SetListener({}); }
    } stopListening;
    sdk::network::Reachability::SetListener(
        [&recorder, &gameRecorder, &lastNetwork](sdk::network::ReachabilityKind kind) {
            lastNetwork = kind;
            recorder.RecordNetwork(engine::Time::FrameCount(), kind);
            gameRecorder.RecordNetwork(engine::Time::FrameCount(), kind);
        });
    auto* headless = dynamic_cast<engine::HeadlessBackend*>(backend.get());
    // What a replay's line stands for, given before the frame it names.
    auto replayEvent = [&](const InputRecording::Event& event) {
        switch (event.source) {
            case InputRecording::Source::Key:
                engine::Input::FeedKey(event.key, event.keyDown);
                break;
            case InputRecording::Source::ControllerRemoved:
                engine::Input::FeedControllerRemoved();
                break;
            // A window's frame times; a window playing a replay keeps its own pace, but one
            // playing a game forward takes the game's own.
            case InputRecording::Source::FrameTime:
                if (headless != nullptr)
                    headless->SetFrameSeconds(static_cast<double>(event.micros) / 1e6);
                else if (resumed && window != nullptr)
                    window->SetCatchingUp(static_cast<double>(event.micros) / 1e6);
                break;
            case InputRecording::Source::Focus:
                engine::Application::SetFocused(event.focused);
                break;
            case InputRecording::Source::Network:
                sdk::network::Reachability::Force(event.network);
                break;
            case InputRecording::Source::Pointer: {
                const engine::Vector2 at = InputRecording::ToScreen(event.x, event.y);
                if (event.kind == engine::PointerRecord::Kind::Move)
                    engine::Input::FeedPointerMove(at);
                else if (event.kind == engine::PointerRecord::Kind::Cancel)
                    engine::Input::FeedPointerCancel(at);
                else
                    engine::Input::FeedPointerButton(
                        0, event.kind == engine::PointerRecord::Kind::Down, at);
                break;
            }
            // The seed source gives the games' seeds; the loop does the reloads.
            case InputRecording::Source::Game:
            case InputRecording::Source::Restart:
                break;
        }
    };
    // A replay's state from before the first frame.
    std::size_t replayed = 0;
    for (; replay && replayed < replay->events.size() && replay->events[replayed].frame == 0;
         ++replayed)
        replayEvent(replay->events[replayed]);
    sdk::ads::MobileAds::SetAutoCloseSeconds(adsCloseThemselves ? std::optional(3.0)
                                                                : std::nullopt);
    if (!adsCloseThemselves) recorder.RecordAdsClosedByTap();

    // Each game's seed: a replay's as recorded; online (neither --seed nor --replay) a stored
    // session's; else the launch seed for the first, then draws from it, so that a --seed run
    // plays the same games again.
    std::vector<std::uint32_t> recordedSeeds;
    if (replay)
        for (const InputRecording::Event& event : replay->events)
            if (event.source == InputRecording::Source::Game)
                recordedSeeds.push_back(event.gameSeed);
    std::size_t recordedSeedsUsed = 0;
    std::mt19937 localSeeds(seed);
    bool launchSeedUsed = false;
    const bool takesSessions = online && !options.seed && !isReplay;
    std::optional<sdk::games::GameSession> session;  // the current game's
    std::uint32_t gameSeed = seed;
    std::vector<std::uint32_t> startedThisFrame;
    bool reloadAsked = false;
    // A game has started in this scene (it is kept until it ends), and where the game's own
    // recording counts its frames from.
    bool gameUnderWay = false;
    std::uint64_t gameFromFrame = 0;
    struct ClearHooks {
        ~ClearHooks() {
            GameManager::SetSeedSource({});
            GameManager::SetRestartHook({});
            GameManager::SetRestartMode(false);
        }
    } clearHooks;
    if (perGame) {
        GameManager::SetSeedSource([&]() -> std::uint32_t {
            session.reset();
            if (replay && recordedSeedsUsed < recordedSeeds.size()) {
                gameSeed = recordedSeeds[recordedSeedsUsed++];
                // A game played on goes out on the session it started on.
                if (resumed && !resumed->session.empty())
                    session = sdk::games::GameSession{resumed->session, gameSeed};
            } else if (takesSessions && (session = online->TakeSession())) {
                gameSeed = session->seed;
            } else if (!launchSeedUsed) {
                launchSeedUsed = true;
                gameSeed = seed;
            } else {
                gameSeed = static_cast<std::uint32_t>(localSeeds());
            }
            startedThisFrame.push_back(gameSeed);
            gameUnderWay = true;
            return gameSeed;
        });
        // A replay reloads where its restart lines say, once its game has asked for it there:
        // a replay whose game went otherwise (ads it says stayed open) gets no reload it never
        // asked for.
        GameManager::SetRestartHook([&] { reloadAsked = true; });
    }

    // The figures count the game overs that --games waits for and the online leaderboard
    // sends. A page always keeps them, for whoever looks at it.
    const bool keepStats =
        options.stats || options.games || engine::browser::kInBrowser || keepGames;
    RunStats* stats = nullptr;
    VInternetManager* internet = nullptr;
    auto loadScene = [&](bool restartMode, const RunStats::Carried* carried) {
        PageState::Watch(nullptr);
        stats = nullptr;
        internet = nullptr;
        GameManager::SetRestartMode(restartMode);
        try {
            engine.LoadScene(scene::SceneCatalog::Find(options.scene));
        } catch (const std::exception& error) {
            // A broken data asset: the message names the file, the entry and the rule.
            std::fprintf(stderr, "drop-eleven: %s\n", error.what());
            return false;
        }
        if (options.noAds) {
            if (auto* ads = engine.GetScene().FindFirst<VT::MANAGER::VAdmobManager>())
                ads->SetShowAd(false);
        }
        if (keepStats) {
            stats = &engine.GetScene().CreateObject("Run Stats").AddComponent<RunStats>();
            if (carried != nullptr) stats->ContinueFrom(*carried);
        }
        PageState::Watch(stats);
        internet = engine.GetScene().FindFirst<VInternetManager>();
        // A scene without the internet monitor has nobody to say otherwise.
        if (online && internet == nullptr) online->SetConnected(true);
        return true;
    };
    if (!loadScene(startsRestarted, nullptr)) return 1;
    auto gamesDone = [&] { return options.games && stats->gameOvers >= *options.games; };
    std::optional<AutoPlayer> autoplayer;
    std::uint32_t reloads = 0;
    if (options.autoplay) autoplayer.emplace(seed);
    // Input of the next frame goes in before it runs: a replay's, then the autoplayer's.
    auto feedNextFrame = [&] {
        std::uint64_t next = engine::Time::FrameCount() + 1;
        // A reload waits for the end of its frame.
        for (;
             replay && replayed < replay->events.size() && replay->events[replayed].frame <= next &&
             replay->events[replayed].source != InputRecording::Source::Restart;
             ++replayed)
            replayEvent(replay->events[replayed]);
        if (autoplayer) autoplayer->BeforeFrame();
    };
    auto replayReloadsNow = [&] {
        return replay && replayed < replay->events.size() &&
               replay->events[replayed].source == InputRecording::Source::Restart &&
               replay->events[replayed].frame <= engine::Time::FrameCount();
    };
    // The guide shows with a game's first start when it never showed on this store.
    bool guideAtStart = guideAtLaunch;
    // The next game, after this frame, in a scene loaded again: as on a fresh launch, but
    // with no opening.
    auto reload = [&] {
        const std::uint64_t after = engine::Time::FrameCount();
        reloadAsked = false;
        recorder.RecordRestart(after);
        if (replay) {
            // What the new scene read of the internet while it loaded.
            for (++replayed;
                 replayed < replay->events.size() && replay->events[replayed].frame <= after;
                 ++replayed)
                replayEvent(replay->events[replayed]);
        }
        guideAtStart = !UserPrefs::GuideShowed();
        if (keepGames) gameRecorder.StartInMemory(after, true, lastNetwork, !adsCloseThemselves);
        gameFromFrame = after;
        // PLAY AGAIN or RESTART: the game that was is given up.
        gameUnderWay = false;
        if (keepsGame) inProgress.Clear();
        const std::optional<RunStats::Carried> carried =
            stats != nullptr ? std::optional(stats->Carry()) : std::nullopt;
        // What the player held goes with the old scene, and time runs and the ads start again,
        // as on a fresh launch: the game over froze time, which would skip the new scene's
        // first physics step.
        engine::Input::Reset();
        engine::Time::SetTimeScale(1.0f);
        sdk::ads::MobileAds::Reset();
        sdk::ads::MobileAds::SetAutoCloseSeconds(adsCloseThemselves ? std::optional(3.0)
                                                                    : std::nullopt);
        if (!loadScene(true, carried ? &*carried : nullptr)) return false;
        if (options.autoplay) autoplayer.emplace(seed + ++reloads);
        return true;
    };
    // Each game over hands the game to the online leaderboard: sent when it had a session.
    int handledGameOvers = 0;
    auto reportGameOver = [&] {
        if (!keepGames || stats->gameOvers <= handledGameOvers) return;
        handledGameOvers = stats->gameOvers;
        gameUnderWay = false;
        if (keepsGame) inProgress.Clear();
        sdk::games::RunReport report;
        report.version = DROP_ELEVEN_VERSION;
        report.seed = gameSeed;
        report.score = stats->score;
        report.games = 1;
        report.guide = guideAtStart;
        report.autoplay = options.autoplay;
        report.replay = gameRecorder.RecordedWithSeed(gameSeed);
        if (!options.testGameReplays.empty()) {
            const std::filesystem::path file =
                options.testGameReplays / ("game-" + std::to_string(handledGameOvers) + ".replay");
            std::FILE* out = std::fopen(file.c_str(), "wb");
            if (out == nullptr ||
                std::fwrite(report.replay.data(), 1, report.replay.size(), out) !=
                    report.replay.size() ||
                std::fclose(out) != 0)
                std::fprintf(stderr, "drop-eleven: cannot write %s\n", file.c_str());
        }
        // A game on a seed the player chose was never for the board; one that found no
        // session left is, and the board screen says it went unranked.
        if (!takesSessions) return;
        if (session) {
            report.session = session->id;
            online->Submit(report);
        } else {
            online->CountUnranked();
        }
    };
    // The last frame is drawn and captured: the one before --frames runs out, or one more
    // after the window is closed. Headless frames are drawn only for that.
    auto captureNextFrame = [&] {
        screenshot.Request(options.screenshot);
        if (headless != nullptr) headless->SetDrawing(true);
    };

    // The game under way, kept every 2 s of play and whenever the window loses focus (a page
    // hidden, a phone's home button), so that a kill loses at most the last 2 s.
    bool catchingUp = resumed.has_value();
    const auto catchUpStarted = std::chrono::steady_clock::now();
    std::uint64_t keptAt = 0;
    bool wasFocused = engine::Application::IsFocused();
    auto keepGame = [&](std::uint64_t frame) {
        keptAt = frame;
        GameManager* manager = engine.GetScene().FindFirst<GameManager>();
        if (!keepsGame || !gameUnderWay || manager == nullptr || manager->IsGameOver()) return;
        GameInProgress::Kept kept;
        kept.version = DROP_ELEVEN_VERSION;
        kept.session = session ? session->id : std::string();
        kept.frames = frame - std::min(frame, gameFromFrame);
        kept.guide = guideAtStart;
        kept.recording = gameRecorder.RecordedWithSeed(gameSeed);
        inProgress.Keep(kept);
    };
    // Played forward to where it stopped: from here on it is live, and paused.
    // The frame after which the focus taken away at the end of playing forward comes back.
    std::uint64_t refocusAfter = 0;
    auto caughtUp = [&] {
        catchingUp = false;
        replay.reset();
        if (window != nullptr) window->SetCatchingUp(std::nullopt);
        engine.Audio().SetMuted(false);
        // Paused the way a window losing its focus pauses it, so that the pause is in the
        // game's recording too: the next start, playing it forward, pauses there again.
        engine::Application::SetFocused(false);
        refocusAfter = engine::Time::FrameCount() + 1;
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - catchUpStarted)
                .count();
        char figures[96];
        std::snprintf(figures, sizeof figures, " (%llu frames played forward in %.2f s)",
                      static_cast<unsigned long long>(resumed->frames), took);
        engine::Log::Info(std::string("the game in progress is back where it stopped, paused") +
                          figures);
    };

    // Ctrl+C, a polite kill or a closed terminal ends the loop normally, so the store is saved;
    // one that came during the start-up ends it before its first frame.
    const bool wantScreenshot = !options.screenshot.empty();
    std::uint64_t frames = 0;
    while (!engine.ShouldQuit() && quitSignalled == 0 &&
           (!options.frames || frames < *options.frames) && !gamesDone()) {
        if (wantScreenshot && options.frames && frames + 1 == *options.frames) captureNextFrame();
        feedNextFrame();
        engine.RunFrame();
        const std::uint64_t frame = engine::Time::FrameCount();
        recorder.RecordFrame(frame);
        gameRecorder.RecordFrame(frame);
        for (const std::uint32_t started : startedThisFrame) {
            recorder.RecordGame(frame, started);
            gameRecorder.RecordGame(frame, started);
        }
        startedThisFrame.clear();
        // --frames counts live frames: a game played forward takes none of them.
        if (!catchingUp) ++frames;
        reportGameOver();
        if (online) {
            if (internet != nullptr) online->SetConnected(internet->IsConnected());
            sdk::games::GamesPlatform::Instance().Update();
        }
        if (replayReloadsNow() && !reloadAsked) ++replayed;
        if (reloadAsked && (!replay || replayReloadsNow()) && !reload()) return 1;
        if (refocusAfter != 0 && frame >= refocusAfter) {
            refocusAfter = 0;
            engine::Application::SetFocused(true);
        }
        if (catchingUp && engine::Time::FrameCount() - gameFromFrame >= resumed->frames) caughtUp();
        if (keepsGame && !catchingUp) {
            const bool focused = engine::Application::IsFocused();
            if (frame >= keptAt + 120 || (wasFocused && !focused)) keepGame(frame);
            wasFocused = focused;
        }
        // Headless frames never wait: a page must still get its turn now and then.
        if (headless != nullptr) engine::browser::BreatheIfBusy();
    }
    // A game closed with its window, a kill or a signal is kept for the next start; one the
    // player quit is given up. One played forward only part of the way stays as it was.
    if (keepsGame && !catchingUp) {
        if (engine::Application::IsQuitRequested())
            inProgress.Clear();
        else
            keepGame(engine::Time::FrameCount());
    }
    inProgress.Flush();
    // Only a frame that was never captured gets one more: a write that failed once fails again
    // and would only repeat its message.
    if (wantScreenshot && !screenshot.Attempted()) {
        if (!screenshot.Pending()) captureNextFrame();
        engine.RunFrame();
    }
    // A run just finished gets a moment to go out (less when the player asked to quit); what
    // does not waits in the queue. A request still under way then is cut.
    if (online) online->Drain(quitSignalled != 0 ? 1.0 : 3.0);
    sdk::games::GamesPlatform::Instance().SetOnline(nullptr);
    online.reset();
    engine.Shutdown();
    PageState::Watch(nullptr);
    engine.RemoveModule(screenshot);
    bool recorded = recorder.Close();
    if (options.stats) {
        stats->SampleEndPeak();
        std::printf("%s\n", stats->ToJson().c_str());
    }
    if (!recorded) {
        std::fprintf(stderr, "drop-eleven: the recording %s could not be written in full\n",
                     options.record.c_str());
        return 1;
    }
    if (wantScreenshot && !screenshot.LastSucceeded()) return 1;  // it said why
    return 0;
}

}  // namespace app
