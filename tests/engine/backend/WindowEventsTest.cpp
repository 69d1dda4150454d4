/*
 * Feeds SDL events to a real window backend without a display, and checks that focus changes and
 * the back key reach the engine's application and input state. The fixture opens a fresh window
 * for each test. Events go onto SDL's queue and are polled at once, so they are handled before the
 * check. Application and input state outlive the window, so the fixture resets them too.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Application.h"
#include "engine/input/Input.h"

namespace {

// The real window backend on SDL's offscreen driver: what the system reports reaches the game.
class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads these variables when it sets up video and rendering, so they must be in place
        // before Open.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Software drawing: a GPU driver library's leaks at exit would fail sanitizer builds.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        window_ = engine::SdlWindowBackend::Open({});
        // Skipping leaves out the test body, but TearDown still runs, with window_ null.
        if (!window_) GTEST_SKIP() << "no offscreen video driver here";
        engine::Input::Reset();
    }
    void TearDown() override {
        window_.reset();
        engine::Application::Reset();
        engine::Input::Reset();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    }
    void Push(Uint8 windowEvent) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = windowEvent;
        SDL_PushEvent(&event);
        window_->PollEvents();
    }

    std::unique_ptr<engine::SdlWindowBackend> window_;
};

TEST_F(WindowEvents, LosingFocusOrBeingMinimisedIsReportedAndComingBackClearsIt) {
    struct Case {
        Uint8 lose;
        Uint8 regain;
    };
    for (const Case& c : {Case{SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED},
                          Case{SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}}) {
        // Each case must end focused, as the next one starts from there.
        ASSERT_TRUE(engine::Application::IsFocused());
        Push(c.lose);
        // Widened to int because a Uint8 would print as a character.
        EXPECT_FALSE(engine::Application::IsFocused()) << int{c.lose};
        Push(c.regain);
        EXPECT_TRUE(engine::Application::IsFocused()) << int{c.regain};
    }
}

TEST_F(WindowEvents, ThePhonesBackKeyReadsAsEscape) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_AC_BACK;
    SDL_PushEvent(&event);
    window_->PollEvents();
    engine::Input::BeginFrame();
    EXPECT_TRUE(engine::Input::GetKeyDown(engine::KeyCode::Escape));
}

}  // namespace
