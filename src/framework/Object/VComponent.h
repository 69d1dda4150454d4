#pragma once

#include "engine/core/Component.h"

/// A component base whose Restore step runs at creation and may be run again by its owner.
class VComponent : public engine::Component {
public:
    /// Puts the component back into its starting state; empty here.
    virtual void Restore() {}

protected:
    void OnCreate() override { Restore(); }

    bool isInitialized = false;
};
