#pragma once

#include <functional>

#include "engine/core/Object.h"
#include "engine/ui/UIEvent.h"

/// Helpers for UI events.
class VEventUtils {
public:
    VEventUtils() = delete;

    /// Leaves exactly one run-time listener, `action`: every listener added at run time goes
    /// first; listeners authored with the scene stay. `action` must capture nothing that can
    /// go before the event (see UIEvent); name an owner otherwise.
    static void RemoveAndAddListener(engine::UIEvent& event, std::function<void()> action);
    /// The same, with `action` owned by `owner`: removed when `owner` is destroyed.
    static void RemoveAndAddListener(engine::UIEvent& event, engine::Object& owner,
                                     std::function<void()> action);
};
