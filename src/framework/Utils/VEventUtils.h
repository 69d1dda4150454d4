#pragma once

#include <functional>

#include "engine/ui/UIEvent.h"

/// Helpers for UI events.
class VEventUtils {
public:
    VEventUtils() = delete;

    /// Leaves exactly one run-time listener, `action`: every listener added at run time goes
    /// first; listeners authored with the scene stay.
    static void RemoveAndAddListener(engine::UIEvent& event, std::function<void()> action);
};
