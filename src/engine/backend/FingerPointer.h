#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector2.h"

namespace engine {

/// Fingers as a phone player means them. The first finger down drives the primary pointer, as
/// the mouse does on a desktop. A second finger while it is held calls its press off
/// (Input::FeedPointerCancel): a pinch or a resting palm never drops a ball; the pointer then
/// waits for every finger to be up before its next press. Fingers other than the pointer's go
/// on as touches.
class FingerPointer {
public:
    void Down(std::int64_t finger, Vector2 at);
    void Move(std::int64_t finger, Vector2 at);
    void Up(std::int64_t finger, Vector2 at);
    /// Every finger let go of, as when the window loses the touch screen (no up would come).
    void Reset();

private:
    std::int64_t primary_ = -1;
    Vector2 primaryAt_;
    /// The primary press was called off: nothing presses until no finger is down.
    bool calledOff_ = false;
    std::vector<std::int64_t> down_;
};

}  // namespace engine
