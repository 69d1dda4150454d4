/*
 * Routes each finger event to Input either as pointer button 0 or as a touch. Down chooses the
 * pointer's finger, and Move and Up follow that choice. The list of held fingers decides when a
 * called-off press is over.
 */
#include "engine/backend/FingerPointer.h"

#include <algorithm>

#include "engine/input/Input.h"

namespace engine {

void FingerPointer::Down(std::int64_t finger, Vector2 at) {
    if (std::find(down_.begin(), down_.end(), finger) == down_.end()) down_.push_back(finger);
    if (primary_ < 0 && !calledOff_ && down_.size() == 1) {
        primary_ = finger;
        primaryAt_ = at;
        Input::FeedPointerButton(0, true, at);
        return;
    }
    if (primary_ >= 0 && finger != primary_ && !calledOff_) {
        // Set once per gesture, so a third finger feeds no second cancel; the finger that caused
        // it still begins as a touch below.
        calledOff_ = true;
        Input::FeedPointerCancel(primaryAt_);
    }
    if (finger != primary_) Input::FeedFinger(static_cast<int>(finger), TouchPhase::Began, at);
}

void FingerPointer::Move(std::int64_t finger, Vector2 at) {
    if (finger == primary_) {
        // Kept current even after a cancel, though only a cancel reads it.
        primaryAt_ = at;
        if (!calledOff_) Input::FeedPointerMove(at);
        return;
    }
    if (std::find(down_.begin(), down_.end(), finger) != down_.end())
        Input::FeedFinger(static_cast<int>(finger), TouchPhase::Moved, at);
}

void FingerPointer::Up(std::int64_t finger, Vector2 at) {
    // A finger not in the list, such as one forgotten by Reset, ends no touch.
    const bool wasDown = std::erase(down_, finger) > 0;
    if (finger == primary_) {
        if (!calledOff_) Input::FeedPointerButton(0, false, at);
        primary_ = -1;
    } else if (wasDown) {
        Input::FeedFinger(static_cast<int>(finger), TouchPhase::Ended, at);
    }
    // With 5 then 7 down, lifting 5 leaves this set; lifting 7 clears it.
    if (down_.empty()) calledOff_ = false;
}

void FingerPointer::Reset() {
    if (primary_ >= 0 && !calledOff_) Input::FeedPointerCancel(primaryAt_);
    for (const std::int64_t finger : down_)
        if (finger != primary_)
            Input::FeedFinger(static_cast<int>(finger), TouchPhase::Canceled, {});
    down_.clear();
    primary_ = -1;
    calledOff_ = false;
}

}  // namespace engine
