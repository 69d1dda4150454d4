#pragma once

namespace app {

class RunStats;

/// What a web page around the game can read of a running game: the run's figures, the frame
/// count and the time scale (0 while paused), as one line of JSON from the exported
/// `drop_eleven_page_state()`. Natively there is no page, and nothing is kept.
class PageState {
public:
    /// The figures to show from now on; null once they are gone.
    static void Watch(const RunStats* stats);
};

}  // namespace app
