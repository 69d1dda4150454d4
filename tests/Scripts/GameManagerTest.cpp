/*
 * Drives the game manager through opening, start, scoring, pause, game over and restart in a small
 * scene built in code, with simulated frames standing in for play. A listener in that scene writes
 * each start and game-over event to a journal together with the clock, time scale, score and
 * stored best at that moment, and the tests compare those snapshots with the state after the
 * calls. Settings that shape the scene, such as the ball switch, stored values and the static
 * hooks, have to be made before it is loaded. Most tests then play through the opening first, so
 * their timings count from a game already under way.
 */
#include "Scripts/GameManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Backend/VAdmobManager.h"
#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/BallSO.h"
#include "Scripts/UI/FirstTimeGuide.h"
#include "Scripts/UserPrefs.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentHooks.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/PointerEvent.h"
#include "framework/Button/VButton.h"
#include "framework/Manager/VSoundManager.h"
#include "framework/Object/VObjectPooler.h"
#include "framework/UI/VOpeningManager.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::SceneObject;
using engine::Time;
using engine::Vector3;
using testing::ElementsAre;

namespace {

// What a listener of the game manager's events saw when each one was raised.
struct Raised {
    std::string event;
    // Unscaled time, because the game-over sequence runs with the time scale at 0, where a scaled
    // clock would show no time passing.
    double realTime = 0.0;
    float timeScale = 0.0f;
    int score = 0;
    // Read from the preferences inside the handler, so it shows whether the best score had been
    // written before this listener ran.
    int storedBest = 0;
};

// Subscribes at its start, as the game screens do, so it runs after the manager's own
// best-score step.
class FlowListener : public engine::Component {
public:
    explicit FlowListener(std::vector<Raised>& journal) : journal_(journal) {}

protected:
    void OnStart() override {
        GameManager::Instance().onGameStart.Subscribe(this, &FlowListener::OnGameStart);
        GameManager::Instance().onGameOver.Subscribe(this, &FlowListener::OnGameOver);
    }

private:
    void OnGameStart() { Note("start"); }
    void OnGameOver() { Note("over"); }
    // Samples the state while the event is being raised. Reading it after the call returns could
    // not tell what a listener in the middle of the sequence sees.
    void Note(const char* event) {
        journal_.push_back({event, Time::UnscaledTime(), Time::TimeScale(),
                            GameManager::Instance().CurrnetScore(), UserPrefs::BestScore()});
    }
    std::vector<Raised>& journal_;
};

// The game's flow on its own: camera, opening, sounds, ads, score texts, pause button and
// guide, as the main scene authors them, with no balls.
class Flow : public testing_support::EngineFixture {
protected:
    // The journal must outlive the scene, whose teardown may still reach the listener.
    ~Flow() override { engine_.reset(); }

    // Builds the scene and runs one frame. On return the opening is showing, unless restart mode
    // is set, in which case the first game has already started. The journal is emptied first, so
    // events of an earlier load are not counted.
    void Load(bool showAd = false) {
        journal.clear();
        GetEngine().LoadScene([&](Scene& scene) {
            SceneObject& camera = scene.CreateObject("Main Camera");
            camera.SetTag("MainCamera");
            // The rest position is off the origin, so a camera shake that ended at zero instead of
            // where it began would fail the comparison in the game-over test.
            camera.GetTransform().SetLocalPosition({0.0f, 0.0f, 10.0f});
            camera.AddComponent<engine::Camera>();

            auto& opening =
                scene.CreateObject("Opening").AddComponent<VT::MANAGER::VOpeningManager>();
            // Logo and background start inactive. Finding them active later proves the opening
            // showed them, and finding them still inactive in restart mode proves it did not.
            opening.logo = &Hidden(scene, "Logo");
            opening.bg = &Hidden(scene, "Bg");

            auto& sound = scene.CreateObject("Sound").AddComponent<VT::MANAGER::VSoundManager>();
            // The entry's key and the clip's name differ: GameOverSoundPlaying looks for the clip
            // name with its folder.
            sound.sfxs.push_back({"gameover", engine::AudioClip::Load("sounds/gameover")});

            scene.CreateObject("Ads").AddComponent<VT::MANAGER::VAdmobManager>().SetShowAd(showAd);

            SceneObject& score = scene.CreateObject("Score");
            score.AddComponent<engine::RectTransform>();
            auto& scoreText = score.AddComponent<engine::Text>();
            SceneObject& best = scene.CreateObject("Best");
            best.AddComponent<engine::RectTransform>();
            auto& bestText = best.AddComponent<engine::Text>();
            SceneObject& pauseObject = scene.CreateObject("Pause");
            pauseObject.AddComponent<engine::RectTransform>();
            auto& pause = pauseObject.AddComponent<VT::BUTTON::VButton>();
            auto& guide = Hidden(scene, "Guide").AddComponent<FirstTimeGuide>();

            auto& game = scene.CreateObject("Game").AddComponent<GameManager>();
            game.txtCurrnetScore = &scoreText;
            game.txtBestScore = &bestText;
            game.btnPause = &pause;
            game.guide = &guide;

            scene.CreateObject("Listener").AddComponent<FlowListener>(journal);
            // Read while the scene is being built, so a test must set withBalls before loading; a
            // later change has no effect on the current scene.
            if (withBalls) AddBallManager(scene);
        });
        RunFrames(1);
    }
    // A ball manager with the game's catalogue and a pool of bare balls, no touch pad.
    void AddBallManager(Scene& scene) {
        // BallsInPlay counts the direct children of this object, so the pool's balls have to stay
        // parented here under this name.
        auto& pool = scene.CreateObject("Balls").AddComponent<VT::LIBRARY::VObjectPooler>();
        pool.poolObject =
            engine::Template("Ball", [](Scene& s, SceneObject* parent) -> SceneObject& {
                SceneObject& ball = s.CreateObject("Ball", parent);
                ball.SetTag("Ball");
                ball.AddComponent<engine::Rigidbody>();
                ball.AddComponent<engine::CircleCollider>().radius = 0.5f;
                ball.AddComponent<engine::SpriteRenderer>();
                ball.AddComponent<BallPrefab>();
                return ball;
            });
        SceneObject& spawn = scene.CreateObject("Spawn");
        spawn.GetTransform().SetPosition({0.0f, 8.0f, 0.0f});
        auto& balls = scene.CreateObject("BallManager").AddComponent<BallManager>();
        balls.ballPooler = &pool;
        balls.ballSpawnPos = &spawn;
        balls.ballSO = BallSO::Load(BallSO::DefaultPath());
    }
    // Balls out of the pool, held or dropped.
    int BallsInPlay() {
        int count = 0;
        // An inactive child is a ball waiting in the pool. The root exists only when the scene was
        // loaded with balls; otherwise Root returns null, so this must not be called then.
        for (SceneObject* ball : Root("Balls")->Children())
            count += ball->ActiveSelf() ? 1 : 0;
        return count;
    }
    // Loads and plays through the opening into the first game.
    void LoadAndPlay(bool showAd = false) {
        Load(showAd);
        // The opening lasts 1 s, and the extra 0.1 s carries the run past the frame in which the
        // game starts. It also stays short of the first ball, which comes 0.5 s into the game.
        RunSeconds(1.1);
        ASSERT_EQ(Count("start"), 1) << "the first game has started";
    }

    SceneObject& Hidden(Scene& scene, const char* name) {
        SceneObject& object = scene.CreateObject(name);
        object.SetActive(false);
        return object;
    }
    // A root object by name, active or not.
    SceneObject* Root(const char* name) {
        // Only top-level objects are searched and the first match wins. The helpers below use the
        // result without a null check, so the names they pass must match those given in Load.
        for (SceneObject* root : GetScene().Roots())
            if (root->Name() == name) return root;
        return nullptr;
    }
    GameManager& Game() { return GameManager::Instance(); }
    const std::string& Text(const char* name) {
        return Root(name)->GetComponent<engine::Text>()->text;
    }
    Vector3 ScoreScale() { return Root("Score")->GetTransform().LocalScale(); }
    int Count(const std::string& event) const {
        int count = 0;
        for (const Raised& raised : journal)
            count += raised.event == event ? 1 : 0;
        return count;
    }
    // Searches from the newest entry back. The reference points into the journal, so it must not
    // be kept across a clear or further frames that may add entries. With no match it throws,
    // which the test framework reports as a failure.
    const Raised& Last(const std::string& event) const {
        for (auto it = journal.rbegin(); it != journal.rend(); ++it)
            if (it->event == event) return *it;
        throw std::logic_error("never raised: " + event);
    }
    bool GameOverSoundPlaying() {
        SceneObject& sound = *Root("Sound");
        // The sound manager's players are its child objects. One without a source or a clip is
        // passed over before the clip's name is read.
        for (SceneObject* player : sound.Children()) {
            auto* source = player->GetComponent<engine::AudioSource>();
            if (source && source->clip && source->IsPlaying() &&
                source->clip->Name() == "sounds/gameover")
                return true;
        }
        return false;
    }

    std::vector<Raised> journal;
    bool withBalls = false;
};

TEST_F(Flow, TheOpeningShowsForASecondThenTheFirstGameStarts) {
    // Stored before the load, so the value is already there when the first game fills in the
    // best-score text.
    GetEngine().Store().SetInt("BestScore", 321);
    Load();
    EXPECT_EQ(engine::Application::TargetFrameRate(), 60);
    EXPECT_TRUE(Root("Logo")->ActiveSelf());
    EXPECT_TRUE(Root("Bg")->ActiveSelf());
    // Load has already run one frame, so this stops at about 0.92 s, still inside the 1 s opening;
    // the next 0.2 s ends at about 1.12 s, just past it.
    RunSeconds(0.9);
    EXPECT_EQ(Count("start"), 0) << "no game under the opening";

    RunSeconds(0.2);
    EXPECT_FALSE(Root("Logo")->ActiveSelf());
    EXPECT_FALSE(Root("Bg")->ActiveSelf());
    ASSERT_EQ(Count("start"), 1);
    EXPECT_EQ(Last("start").timeScale, 1.0f);
    EXPECT_EQ(Last("start").score, 0);
    EXPECT_EQ(Text("Score"), "0");
    EXPECT_EQ(Text("Best"), "321");
    EXPECT_FALSE(Game().IsGameOver());
    RunSeconds(3.0);
    EXPECT_EQ(Count("start"), 1) << "the first start happens once a run";
}

TEST_F(Flow, TheFirstStartUnmutesTheEffects) {
    Load();
    // Muted while the opening still shows, so the first start, about a second later, is what has
    // to undo it.
    VT::MANAGER::VSoundManager::Instance().MuteSfx(true);
    RunSeconds(1.1);
    for (SceneObject* player : Root("Sound")->Children()) {
        auto* source = player->GetComponent<engine::AudioSource>();
        // With a start position of 0, rfind can match only at the beginning of the name, which
        // makes this a prefix test.
        if (player->Name().rfind("SfxPlayer", 0) == 0) {
            EXPECT_FALSE(source->mute) << player->Name();
        }
    }
}

TEST_F(Flow, TheGuideShowsOnTheFirstRunOfAnInstallationOnly) {
    LoadAndPlay();
    EXPECT_TRUE(Root("Guide")->ActiveSelf()) << "first run: with the first game";
    EXPECT_TRUE(UserPrefs::GuideShowed()) << "stored at once";

    // The stored preferences survive the relaunch while the scene is built afresh, so the guide's
    // flag is already set when the second game starts.
    Relaunch();
    LoadAndPlay();
    EXPECT_FALSE(Root("Guide")->ActiveSelf()) << "next launch: stays hidden";
}

// Every road into a game sets time going, clears the score and raises onGameStart.
struct StartCase {
    const char* what;
    std::function<void(GameManager&)> before;  // from a game with points on the board
    // Zero runs the start straight after the preparation.
    double secondsBefore;                      // between `before` and `start`
    std::function<void(GameManager&)> start;
};
void PrintTo(const StartCase& tested, std::ostream* out) {
    *out << tested.what;
}

class FlowStart : public Flow, public testing::WithParamInterface<StartCase> {};

TEST_P(FlowStart, EveryStartOfAGameSetsTimeScaleOneScoreZeroAndRaisesOnGameStart) {
    LoadAndPlay();
    Game().AddScore(50);
    GetParam().before(Game());
    RunSeconds(GetParam().secondsBefore);
    // Drops the start from LoadAndPlay and any game over raised during the wait. No frame runs
    // between the start call and the size check, so the one entry must have been raised inside the
    // call itself.
    journal.clear();

    GetParam().start(Game());
    ASSERT_THAT(journal, testing::SizeIs(1));
    EXPECT_EQ(journal[0].event, "start");
    EXPECT_EQ(journal[0].timeScale, 1.0f);
    EXPECT_EQ(journal[0].score, 0);
    EXPECT_EQ(Text("Score"), "0");
    // Checked with no frame in between: the punch begun by AddScore(50) may not leave the text
    // scaled in the new game.
    EXPECT_EQ(ScoreScale(), Vector3::One());
    EXPECT_FALSE(Game().IsGameOver());
    // Longer than the whole 2 s game-over sequence. In the case restarted 1 s into it, a leftover
    // wait would run out about 1 s from here and show up as a freeze or an extra event.
    RunSeconds(4.0);
    EXPECT_EQ(Time::TimeScale(), 1.0f) << "nothing left over from before freezes the new game";
    EXPECT_EQ(Count("over"), 0) << "nor ends it";
    EXPECT_FALSE(Game().IsGameOver());
}

// Ads are off in these cases, so the sequence takes 2 s: waiting 4.0 s restarts after it has
// finished, and waiting 1.0 s restarts halfway through it.
INSTANTIATE_TEST_SUITE_P(
    Roads, FlowStart,
    testing::Values(StartCase{"RestartAfterGameOver", [](GameManager& g) { g.GameOver(); }, 4.0,
                              [](GameManager& g) { g.Restart(); }},
                    StartCase{"RestartFromPause", [](GameManager& g) { g.PauseGame(); }, 1.0,
                              [](GameManager& g) { g.Restart(); }},
                    // A restart during the game-over sequence (the pause asked for first does
                    // nothing): the stale sequence must not freeze or end the new game.
                    StartCase{"RestartFromPauseDuringGameOver",
                              [](GameManager& g) {
                                  g.GameOver();
                                  g.PauseGame();
                              },
                              1.0, [](GameManager& g) { g.Restart(); }},
                    StartCase{"StartWhilePlaying", [](GameManager&) {}, 0.0,
                              [](GameManager& g) { g.GameStart(); }}),
    [](const testing::TestParamInfo<StartCase>& tested) { return std::string(tested.param.what); });

TEST_F(Flow, AddScoreSumsWritesThePlainNumberAndPunchesTheText) {
    LoadAndPlay();
    Game().AddScore(4);
    // 4 + 1009 gives 1013, large enough to show that the text has no thousands separator.
    Game().AddScore(1009);
    EXPECT_EQ(Game().CurrnetScore(), 1013);
    EXPECT_EQ(Text("Score"), "1013");

    // Three frames are 0.05 s, well inside the punch, which is over within 0.35 s.
    RunFrames(3);
    EXPECT_NE(ScoreScale(), Vector3::One()) << "the punch is under way";
    EXPECT_LE(ScoreScale().x, 1.2f + 1e-4f);
    // Another score mid-punch starts the punch again from rest rather than stacking a second.
    Game().AddScore(1);
    // Read before another frame runs, so the return to rest has to happen within AddScore. The
    // single active tween below shows that the earlier punch was ended and not left running beside
    // the new one.
    EXPECT_EQ(ScoreScale(), Vector3::One());
    EXPECT_EQ(GetEngine().Tweens().ActiveCount(), 1u);
    RunSeconds(0.35);
    EXPECT_EQ(ScoreScale(), Vector3::One()) << "the punch settles exactly at rest";
    EXPECT_EQ(Text("Score"), "1014");
}

TEST_F(Flow, TheScorePunchFollowsScaledTime) {
    LoadAndPlay();
    Game().AddScore(9);
    RunFrames(3);
    Game().PauseGame();
    // Taken 0.05 s into the punch. On real time the punch would be finished within the paused
    // second that follows, so an unchanged scale shows that it runs on scaled time.
    const Vector3 frozen = ScoreScale();
    RunSeconds(1.0);
    EXPECT_EQ(ScoreScale(), frozen);
    Game().ResumeGame();
    RunSeconds(0.5);
    EXPECT_EQ(ScoreScale(), Vector3::One());
}

TEST_F(Flow, PauseFreezesTimeAndResumeReleasesIt) {
    LoadAndPlay();
    // A body of its own, apart from any ball manager, so the fall depends on physics and the time
    // scale alone. Two frames let it begin before the pause.
    SceneObject& ball = GetScene().CreateObject("Falling");
    ball.GetTransform().SetPosition({0.0f, 5.0f, 0.0f});
    ball.AddComponent<engine::Rigidbody>();
    ball.AddComponent<engine::CircleCollider>().radius = 0.5f;
    RunFrames(2);

    // The pause button's click, as the UI system delivers it.
    engine::ComponentHooks::PointerClick(*Root("Pause")->GetComponent<VT::BUTTON::VButton>(),
                                         engine::PointerEvent{});
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    const float y = ball.GetTransform().Position().y;
    RunSeconds(1.0);
    // Compared exactly, since even one physics step under the pause would move the ball.
    EXPECT_EQ(ball.GetTransform().Position().y, y) << "physics stands still";

    Game().ResumeGame();
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    RunFrames(5);
    EXPECT_LT(ball.GetTransform().Position().y, y);
}

struct OverCase {
    const char* what;
    bool showAd;
    double seconds;  // of real time until onGameOver
};
void PrintTo(const OverCase& tested, std::ostream* out) {
    *out << tested.what;
}

class FlowOver : public Flow, public testing::WithParamInterface<OverCase> {};

TEST_P(FlowOver, GameOverFreezesAtOnceAndRaisesOnGameOverOnceAfterTheAdsSequence) {
    const OverCase& tested = GetParam();
    LoadAndPlay(tested.showAd);
    Game().AddScore(30);
    const Vector3 cameraAt = Root("Main Camera")->GetTransform().LocalPosition();
    // Taken just before the call, on the same unscaled clock the listener records, so the
    // difference is the real length of the sequence.
    const double at = Time::UnscaledTime();
    Game().GameOver();
    EXPECT_TRUE(Game().IsGameOver());
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    EXPECT_TRUE(GameOverSoundPlaying());

    RunFrames(5);
    EXPECT_NE(Root("Main Camera")->GetTransform().LocalPosition(), cameraAt)
        << "the camera shakes while the game is frozen";
    // Comes five frames into the sequence. Had it begun the wait again, the event would arrive
    // about 0.083 s late, beyond the 1.5 frames (0.025 s) allowed below.
    Game().GameOver();  // a second call changes nothing
    // Takes off the five frames already run and a margin of two more. With ads off that is 2.0 -
    // 7/60, about 1.88 s, which stops two frames before the event is due.
    RunSeconds(tested.seconds - 5.0 / 60.0 - 2.0 / 60.0);
    EXPECT_EQ(Count("over"), 0);
    EXPECT_EQ(Root("Main Camera")->GetTransform().LocalPosition(), cameraAt)
        << "the shake ends where it started";

    // Runs far past the due time, so that a second event, if the repeated call had queued one,
    // would be counted too.
    RunSeconds(5.0);
    ASSERT_EQ(Count("over"), 1);
    // The event can only come on a frame boundary, hence a tolerance of one and a half frames.
    EXPECT_NEAR(Last("over").realTime - at, tested.seconds, 1.5 / 60.0);
    EXPECT_EQ(Last("over").timeScale, 0.0f);
    EXPECT_EQ(Last("over").storedBest, 30) << "the best score is settled before later handlers";
    EXPECT_TRUE(Game().IsGameOver());
}

// With ads on, the ads' own second follows the 2 s wait, which makes 3 s.
INSTANTIATE_TEST_SUITE_P(
    Ads, FlowOver, testing::Values(OverCase{"AdsOff", false, 2.0}, OverCase{"AdsOn", true, 3.0}),
    [](const testing::TestParamInfo<OverCase>& tested) { return std::string(tested.param.what); });

TEST_F(Flow, GameOverStopsTheBallManagerSoNoFurtherBallIsMade) {
    withBalls = true;
    LoadAndPlay();
    // The first ball comes 0.5 s after the start, and LoadAndPlay has already run about 0.1 s of
    // the game, so this leaves a margin.
    RunSeconds(0.6);
    ASSERT_EQ(BallsInPlay(), 1) << "the first ball is held, 0.5 s into the game";
    BallManager::Instance()->currnentBall->SetActiveSimultion(true);  // dropped, as on release
    // Leaves a spawn due in 0.5 s. The game over below has to cancel it, not merely hold it back
    // by freezing time.
    BallManager::Instance()->SpawnRandomBall(0.5f);

    Game().GameOver();
    EXPECT_FALSE(BallManager::Instance()->currnentBall) << "no held ball after a game over";
    // Even with time running again, the pending spawn never comes.
    Time::SetTimeScale(1.0f);
    RunSeconds(2.0);
    // The one ball left is the dropped one: a game over lets go of the held ball but leaves the
    // board as it was. A spawn that survived would make it two.
    EXPECT_EQ(BallsInPlay(), 1);

    Game().Restart();
    // Long enough for the new first ball at 0.5 s. An old ball still on the board would bring the
    // count to two.
    RunSeconds(1.0);
    EXPECT_EQ(BallsInPlay(), 1) << "a new game clears the board and holds a new first ball";
    EXPECT_TRUE(BallManager::Instance()->currnentBall);
}

struct BestCase {
    const char* what;
    int stored;  // -1: no stored best at all
    int score;
    int expected;
};
void PrintTo(const BestCase& tested, std::ostream* out) {
    *out << tested.what;
}

class FlowBest : public Flow, public testing::WithParamInterface<BestCase> {};

TEST_P(FlowBest, OnlyAStrictlyGreaterScoreIsStoredAsBest) {
    const BestCase& tested = GetParam();
    // A negative value leaves the key absent, which is how a fresh installation looks.
    if (tested.stored >= 0) GetEngine().Store().SetInt("BestScore", tested.stored);
    LoadAndPlay();
    Game().AddScore(tested.score);
    Game().GameOver();
    // Outlasts the 2 s sequence with ads off; the best score is settled at its end, not when
    // GameOver is called.
    RunSeconds(2.5);
    ASSERT_EQ(Count("over"), 1);
    EXPECT_EQ(UserPrefs::BestScore(), tested.expected);
    // BestScore reads 0 both for a missing key and for a stored 0, so only the key itself shows
    // that nothing was written.
    if (tested.stored < 0 && tested.score == 0) {
        EXPECT_FALSE(GetEngine().Store().HasKey("BestScore")) << "nothing stored";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scores, FlowBest,
    testing::Values(BestCase{"Greater", 100, 101, 101}, BestCase{"Equal", 100, 100, 100},
                    BestCase{"Smaller", 100, 99, 100}, BestCase{"FirstScore", -1, 7, 7},
                    BestCase{"NothingOnAFreshInstall", -1, 0, 0}),
    [](const testing::TestParamInfo<BestCase>& tested) { return std::string(tested.param.what); });

TEST_F(Flow, TheBestScoreSurvivesARelaunchAndShowsFromTheNextGame) {
    LoadAndPlay();
    Game().AddScore(250);
    Game().GameOver();
    RunSeconds(2.5);
    // 250 is stored by now, but the text is written when a game starts and still shows the value
    // from the last start.
    EXPECT_EQ(Text("Best"), "0") << "the game screen shows a new best from the next game on";
    Game().Restart();
    EXPECT_EQ(Text("Best"), "250");

    Relaunch();
    LoadAndPlay();
    EXPECT_EQ(UserPrefs::BestScore(), 250);
    EXPECT_EQ(Text("Best"), "250");
}

TEST_F(Flow, QuitGameAsksTheEngineToClose) {
    LoadAndPlay();
    EXPECT_FALSE(GetEngine().ShouldQuit());
    Game().QuitGame();
    EXPECT_TRUE(GetEngine().ShouldQuit());
}

// The app's hooks stay for the test that set them only.
struct AppHooks {
    // The hooks are static and would carry over into later tests. The ones set below also capture
    // locals of the test body, and this runs when that body ends, even after a failed assertion,
    // before the fixture tears the scene down.
    ~AppHooks() {
        GameManager::SetSeedSource({});
        GameManager::SetRestartHook({});
        GameManager::SetRestartMode(false);
    }
};

// Reseeds the shared generator and uses up one draw, so the place of a call matters: a value that
// depends on the game's own seed must be drawn before calling this.
float FirstDrawOf(std::uint32_t seed) {
    engine::Random::InitState(seed);
    return engine::Random::Value();
}

TEST_F(Flow, EveryStartOfAGameTakesItsSeedFromTheSeedSource) {
    AppHooks hooks;
    // The third start repeats the first seed, so it must repeat the first draw. There is one entry
    // for each of the three starts, and a further request would read past the end.
    std::vector<std::uint32_t> seeds = {11, 22, 11};
    std::size_t asked = 0;
    GameManager::SetSeedSource([&] { return seeds[asked++]; });
    LoadAndPlay();
    ASSERT_EQ(asked, 1u);
    // Drawn before the comparison reseeds the generator. It equals the seed's first value only if
    // nothing else has drawn since the game started.
    const float first = engine::Random::Value();
    EXPECT_EQ(first, FirstDrawOf(11));
    // Leaves the generator one draw into seed 22. A restart that did not reseed would go on to the
    // second value and miss the expected one.
    const float expected = FirstDrawOf(22);
    Game().Restart();
    ASSERT_EQ(asked, 2u);
    EXPECT_EQ(engine::Random::Value(), expected);
    Game().GameStart();
    ASSERT_EQ(asked, 3u);
    EXPECT_EQ(engine::Random::Value(), first) << "one seed, one game";
}

TEST_F(Flow, WithNoSeedSourceRandomGoesOnAcrossStarts) {
    LoadAndPlay();
    const float expected = FirstDrawOf(5);
    // Rewinds to the start of the sequence after the line above used its first value. The restart
    // may then neither reseed nor draw, or the next value would differ.
    engine::Random::InitState(5);
    Game().Restart();
    EXPECT_EQ(engine::Random::Value(), expected);
}

TEST_F(Flow, TheRestartHookTakesPlayAgainOncePerScene) {
    AppHooks hooks;
    int handed = 0;
    GameManager::SetRestartHook([&] { ++handed; });
    LoadAndPlay();
    Game().GameOver();
    // Lets the game-over sequence finish first, so the restart comes from a settled game over.
    RunSeconds(4.0);
    journal.clear();
    Game().Restart();
    // The second press comes while the first handover is pending and must not reach the hook. The
    // old scene stays over and frozen, since the hook replaces the usual restart.
    Game().Restart();
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(Count("start"), 0) << "the next game is the reloaded scene's";
    EXPECT_TRUE(Game().IsGameOver());
    EXPECT_EQ(Time::TimeScale(), 0.0f);
}

TEST_F(Flow, InRestartModeTheGameStartsInTheFirstFrameWithoutTheOpening) {
    AppHooks hooks;
    // Set before the load, because Load itself runs the first frame, in which the game has to
    // start.
    GameManager::SetRestartMode(true);
    withBalls = true;
    Load();
    EXPECT_EQ(Count("start"), 1) << "heard by the scene's listeners";
    // Covers the first ball's 0.5 s delay. A ball appears only if the ball manager was already
    // listening when the start was raised in that first frame.
    RunSeconds(1.0);
    EXPECT_EQ(BallsInPlay(), 1) << "the ball manager heard it too";
    EXPECT_FALSE(Root("Logo")->ActiveSelf());
    EXPECT_FALSE(Root("Bg")->ActiveSelf());
    EXPECT_EQ(Time::TimeScale(), 1.0f);
}

}  // namespace
