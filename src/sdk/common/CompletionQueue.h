#pragma once

#include <functional>
#include <vector>

#include "engine/core/Component.h"

namespace sdk {

/// Where the stand-in services' completions wait for the game: a component on a hidden object of
/// the current scene, made on the first Post, that calls them at the start of the next update
/// pass (it runs ahead of every other component), on the main thread, in the order posted. A
/// completion posted during an update pass waits for the next frame's. Completions still waiting
/// when the scene is unloaded go with it, as their callers do.
class CompletionQueue final : public engine::Component {
public:
    /// Queues `completion` on the current scene's queue, making it when there is none.
    static void Post(std::function<void()> completion);

    int ExecutionOrder() const override { return -1'000'000; }

protected:
    void OnUpdate() override;

private:
    std::vector<std::function<void()>> waiting_;
    std::vector<std::function<void()>> running_;
};

}  // namespace sdk
