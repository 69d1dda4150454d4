#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "engine/backend/SdlWindowBackend.h"

namespace main_scene_testing {

/// A virtual game controller, opened by the real window backend as it is plugged in; its
/// events reach the engine only through the backend's PollEvents, as in the window game. Call
/// Open from SetUp (it skips the test where SDL has no virtual joysticks).
class VirtualController {
public:
    ~VirtualController() {
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        window_.reset();
    }

    /// `frame` runs one frame of the engine.
    void Open(std::function<void()> frame) {
#ifdef __EMSCRIPTEN__
        GTEST_SKIP() << "no virtual joysticks in the browser build";
#endif
        frame_ = std::move(frame);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // SDL keeps controller events from a window without the keyboard focus, as an
        // offscreen one is.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        window_ = engine::SdlWindowBackend::Open({64, 64, false});
        ASSERT_NE(window_, nullptr);
        Plug();
    }
    void Plug() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test Pad";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        window_->PollEvents();  // the backend opens it as a game controller
    }
    void Unplug() {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(device_);
    }
    /// Frames with the backend's events read before each, as the engine's loop reads them.
    void Play(int frames) {
        for (int i = 0; i < frames; ++i) {
            window_->PollEvents();
            frame_();
        }
    }
    void Button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }
    void Axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    }
    void Tap(SDL_GameControllerButton button) {
        Button(button, true);
        Play(1);
        Button(button, false);
        Play(1);
    }
    engine::SdlWindowBackend& Window() {
        return *window_;
    }

private:
    std::function<void()> frame_;
    std::unique_ptr<engine::SdlWindowBackend> window_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace main_scene_testing
