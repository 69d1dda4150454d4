/*
 * Gives the web page one JSON object that joins the watched run's figures with the frame count,
 * time scale and reachability read at the call. Nothing is exported outside Emscripten builds.
 */
#include "app/PageState.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/RunStats.h"
#include "engine/core/Time.h"
#include "sdk/network/Reachability.h"

namespace {
const app::RunStats* watched = nullptr;
// Outlives the call because the page gets a pointer into it; the next call overwrites that text.
std::string state;
}  // namespace

// Read by the page, between frames, never by the game itself.
extern "C" EMSCRIPTEN_KEEPALIVE const char* drop_eleven_page_state() {
    char clock[128];
    const bool reachable =
        sdk::network::Reachability::Peek() != sdk::network::ReachabilityKind::NotReachable;
    std::snprintf(clock, sizeof clock, "\"frame\": %llu, \"time_scale\": %g, \"reachable\": %s}",
                  static_cast<unsigned long long>(engine::Time::FrameCount()),
                  static_cast<double>(engine::Time::TimeScale()), reachable ? "true" : "false");
    state = watched != nullptr ? watched->ToJson() : std::string("{}");
    // Drops the closing brace, which the clock text puts back. With nothing watched, "{}" becomes
    // "{", whose size of 1 skips the comma.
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
