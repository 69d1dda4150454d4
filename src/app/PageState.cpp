#include "app/PageState.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/RunStats.h"
#include "engine/core/Time.h"

namespace {
const app::RunStats* watched = nullptr;
std::string state;
}  // namespace

// Read by the page, between frames, never by the game itself.
extern "C" EMSCRIPTEN_KEEPALIVE const char* drop_eleven_page_state() {
    char clock[96];
    std::snprintf(clock, sizeof clock, "\"frame\": %llu, \"time_scale\": %g}",
                  static_cast<unsigned long long>(engine::Time::FrameCount()),
                  static_cast<double>(engine::Time::TimeScale()));
    state = watched != nullptr ? watched->ToJson() : std::string("{}");
    state.pop_back();
    if (state.size() > 1) state += ", ";
    state += clock;
    return state.c_str();
}
#endif

namespace app {

void PageState::Watch([[maybe_unused]] const RunStats* stats) {
#ifdef __EMSCRIPTEN__
    watched = stats;
#endif
}

}  // namespace app
