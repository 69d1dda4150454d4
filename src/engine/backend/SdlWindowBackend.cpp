#include "engine/backend/SdlWindowBackend.h"

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/core/Application.h"
#include "engine/input/Input.h"
#include "engine/platform/Browser.h"
#include "engine/render/Sprite.h"

namespace engine {

namespace {
void ReportFailure(const char* what) {
    std::fprintf(stderr,
                 "drop-eleven: cannot open a window (%s: %s). Without a display, run it with "
                 "--headless.\n",
                 what, SDL_GetError());
}
// True when this machine has no GPU that OpenGL could use: no kernel graphics device. Mesa
// then draws in software (llvmpipe), which costs some 90 MB to load and a CPU per frame.
bool NoGraphicsDevice() {
    std::error_code error;
    for (const char* device : {"/dev/dri", "/dev/nvidia0", "/dev/nvidiactl"})
        if (std::filesystem::exists(device, error)) return false;
    return true;
}

// OpenGL drawing in software: Mesa's llvmpipe and softpipe, or a virtual machine's stand-in.
bool DrawsInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::string_view(info.name).substr(0, 6) != "opengl") return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
    if (name == nullptr) return false;
    std::string_view text(reinterpret_cast<const char*>(name));
    for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (text.find(software) != std::string_view::npos) return true;
    return false;
}

// SDL's gamepads in a browser read navigator.getGamepads, which a page has and node does not.
bool GamepadsReadable() {
#ifdef __EMSCRIPTEN__
    // clang-format off
    return EM_ASM_INT({ return (typeof navigator === "object" && !!navigator.getGamepads) ? 1 : 0; }) != 0;
    // clang-format on
#else
    return true;
#endif
}

// SDL's own software renderer, with the engine's drawing kept on its fast paths, beats OpenGL
// drawn in software: less CPU a frame and far less memory. So a GPU renderer is taken only when
// a GPU draws it. A renderer chosen by SDL_RENDER_DRIVER is taken as it is.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
    // In a page the renderer is WebGL, drawn by whatever the browser has.
    if (browser::kInBrowser) {
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED))
            return renderer;
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    // The software renderer draws into the window's own framebuffer, not into a texture of an
    // OpenGL renderer made for it (which would load the software OpenGL after all).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    const bool softwareGl = SDL_getenv("LIBGL_ALWAYS_SOFTWARE") != nullptr;
    if (!chosen && (softwareGl || NoGraphicsDevice())) {
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
            return renderer;
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer != nullptr && !chosen && DrawsInSoftware(renderer)) {
        SDL_DestroyRenderer(renderer);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr)
            renderer = SDL_CreateRenderer(window, -1,
                                          SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer;
}
}  // namespace

std::unique_ptr<SdlWindowBackend> SdlWindowBackend::Open(const Settings& settings) {
    // A page waits for its next frame in NextFrameSeconds; SDL would yield once more in each
    // present.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        ReportFailure("SDL_Init");
        return nullptr;
    }
    // Controllers are a bonus: without them the game plays on by pointer and keyboard.
    if (GamepadsReadable() && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::fprintf(stderr, "drop-eleven: game controllers unavailable: %s\n", SDL_GetError());
    // With no display SDL falls back to a driver that shows nothing; only take that on request.
    std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_SetError("no display found");
        ReportFailure("video");
        SDL_Quit();
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    int width = settings.width;
    int height = settings.height;
    if (width <= 0 || height <= 0) {
        // A portrait window that fits the usable display area with some margin.
        SDL_Rect usable{0, 0, 1280, 800};
        SDL_GetDisplayUsableBounds(0, &usable);
        height = std::max(480, usable.h * 9 / 10);
        width = height * kReferenceWidth / kReferenceHeight;
    }
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Fullscreen is a request to the window manager. With none (a bare X server), the window
        // keeps the size it is made with while SDL draws for the whole display, and the picture
        // is cut off. Made over the whole display, it is right either way.
        if (SDL_Rect display; SDL_GetDisplayBounds(0, &display) == 0) {
            x = display.x;
            y = display.y;
            width = display.w;
            height = display.h;
        }
    }
    SDL_Window* window = SDL_CreateWindow("Drop Eleven", x, y, width, height, flags);
    if (window == nullptr) {
        ReportFailure("SDL_CreateWindow");
        SDL_Quit();
        return nullptr;
    }
    SDL_Renderer* renderer = CreateRenderer(window);
    if (renderer == nullptr) {
        ReportFailure("SDL_CreateRenderer");
        SDL_DestroyWindow(window);
        SDL_Quit();
        return nullptr;
    }
    SDL_RenderSetLogicalSize(renderer, kReferenceWidth, kReferenceHeight);
    return std::unique_ptr<SdlWindowBackend>(new SdlWindowBackend(window, renderer));
}

SdlWindowBackend::SdlWindowBackend(SDL_Window* window, SDL_Renderer* renderer)
    : window_(window), renderer_(renderer) {}

SdlWindowBackend::~SdlWindowBackend() {
    for (ControllerHandle& open : controllers_)
        if (open.handle != nullptr)
            SDL_GameControllerClose(static_cast<SDL_GameController*>(open.handle));
    Sprite::ForgetRenderer(renderer_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

void SdlWindowBackend::SetCatchingUp(std::optional<double> seconds) {
    catchUp_ = seconds;
    // The next paced frame starts the clock afresh: the catching up took no time of play.
    if (!seconds) firstFrame_ = true;
}

double SdlWindowBackend::NextFrameSeconds() {
    using Clock = std::chrono::steady_clock;
    if (catchUp_) return *catchUp_;
    if (firstFrame_) {
        firstFrame_ = false;
        lastFrame_ = Clock::now();
        return 1.0 / 60.0;
    }
    // A page draws when the browser asks for a frame; vsync paces most displays; the target
    // frame rate caps the rest.
    if (browser::kInBrowser) {
        browser::WaitForNextFrame();
    } else if (int target = Application::TargetFrameRate(); target > 0) {
        auto due = lastFrame_ + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1.0 / target));
        std::this_thread::sleep_until(due);
    }
    Clock::time_point now = Clock::now();
    // Whole tenths of a millisecond, the rest carried into the next frame so that the clock does
    // not drift: a recording writes them as a number that reads back to this very value (so a
    // replay runs the same frames), and a long session's few distinct values pack small.
    using Tenths = std::chrono::duration<long long, std::ratio<1, 10000>>;
    const Tenths tenths = std::chrono::round<Tenths>(now - lastFrame_);
    lastFrame_ += std::chrono::duration_cast<Clock::duration>(tenths);
    return static_cast<double>(tenths.count()) / 1e4;
}

namespace {
std::optional<ControllerKeys::Button> ButtonOf(Uint8 button) {
    using Button = ControllerKeys::Button;
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return Button::A;
        case SDL_CONTROLLER_BUTTON_B:
            return Button::B;
        case SDL_CONTROLLER_BUTTON_START:
            return Button::Start;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return Button::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return Button::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return Button::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return Button::DpadRight;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return Button::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return Button::RightShoulder;
        default:
            return std::nullopt;
    }
}

float StickShare(Sint16 value) {
    return std::max(-1.0f, static_cast<float>(value) / 32767.0f);
}
}  // namespace

void SdlWindowBackend::OpenController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    const int id = static_cast<int>(SDL_JoystickGetDeviceInstanceID(deviceIndex));
    for (const ControllerHandle& open : controllers_)
        if (open.handle != nullptr && open.id == id) return;  // already open
    for (ControllerHandle& open : controllers_) {
        if (open.handle != nullptr) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
        if (controller == nullptr || !keys_.Add(id)) {
            if (controller != nullptr) SDL_GameControllerClose(controller);
            return;
        }
        open = {id, controller};
        return;
    }
}

void SdlWindowBackend::CloseController(int instanceId) {
    for (ControllerHandle& open : controllers_) {
        if (open.handle == nullptr || open.id != instanceId) continue;
        SDL_GameControllerClose(static_cast<SDL_GameController*>(open.handle));
        open = {};
        keys_.Remove(instanceId);
        return;
    }
}

void SdlWindowBackend::PollEvents() {
    // Mouse events come in the logical 1080x1920 view (y down); fingers come normalised to it
    // and may stray onto the letterbox bars, so both are flipped to y up and held inside.
    auto toScreen = [](float x, float y) {
        return Vector2{std::clamp(x, 0.0f, static_cast<float>(kReferenceWidth)),
                       std::clamp(static_cast<float>(kReferenceHeight) - y, 0.0f,
                                  static_cast<float>(kReferenceHeight))};
    };
    auto buttonIndex = [](Uint8 button) {
        return button == SDL_BUTTON_LEFT ? 0 : button == SDL_BUTTON_RIGHT ? 1 : 2;
    };
    SDL_Event event;
    if (catchUp_) {
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) closeRequested_ = true;
        return;
    }
    // A hidden page pauses as a window that lost focus does.
    if (browser::kInBrowser && browser::PageHidden() != pageHidden_) {
        pageHidden_ = !pageHidden_;
        Application::SetFocused(!pageHidden_);
    }
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        Application::SetFocused(false);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                        Application::SetFocused(true);
                        break;
                    default:
                        break;
                }
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                Application::SetFocused(false);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                Application::SetFocused(true);
                break;
            case SDL_MOUSEMOTION:
                if (event.motion.which == SDL_TOUCH_MOUSEID) break;  // fingers are read below
                Input::FeedPointerMove(toScreen(static_cast<float>(event.motion.x),
                                                static_cast<float>(event.motion.y)));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.which == SDL_TOUCH_MOUSEID) break;
                Input::FeedPointerButton(buttonIndex(event.button.button),
                                         event.type == SDL_MOUSEBUTTONDOWN,
                                         toScreen(static_cast<float>(event.button.x),
                                                  static_cast<float>(event.button.y)));
                break;
            case SDL_MOUSEWHEEL:
                Input::FeedScroll(event.wheel.preciseY);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // The phone's back key reads as Escape, as a desktop player would press it.
                if (event.key.repeat == 0)
                    keys_.SetKeyboardKey(event.key.keysym.sym == SDLK_AC_BACK
                                             ? KeyCode::Escape
                                             : static_cast<KeyCode>(event.key.keysym.sym),
                                         event.type == SDL_KEYDOWN);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                OpenController(event.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                CloseController(event.cdevice.which);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (auto button = ButtonOf(event.cbutton.button))
                    keys_.SetButton(event.cbutton.which, *button,
                                    event.type == SDL_CONTROLLERBUTTONDOWN);
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ||
                    event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                    keys_.SetStickAxis(event.caxis.which,
                                       event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX,
                                       StickShare(event.caxis.value));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                Vector2 at =
                    toScreen(event.tfinger.x * kReferenceWidth, event.tfinger.y * kReferenceHeight);
                const auto finger = static_cast<std::int64_t>(event.tfinger.fingerId);
                if (event.type == SDL_FINGERDOWN) {
                    // The only finger on the screen: whatever is remembered of others lost its
                    // up (a touch taken away by the system).
                    if (SDL_GetNumTouchFingers(event.tfinger.touchId) <= 1) fingers_.Reset();
                    fingers_.Down(finger, at);
                } else if (event.type == SDL_FINGERUP) {
                    fingers_.Up(finger, at);
                } else {
                    fingers_.Move(finger, at);
                }
                break;
            }
            default:
                break;
        }
    }
}

void SdlWindowBackend::Present() {
    if (catchUp_) return;
    SDL_RenderPresent(renderer_);
    // The letterbox bars stay black; the next frame draws over a cleared target.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
}

}  // namespace engine
