#include "support/EngineFixture.h"

#include <cmath>

namespace testing_support {

EngineFixture::EngineFixture()
    : engine_(std::make_unique<engine::Engine>(backend_, engine::EngineSettings{dataDir_.Path()})) {
}

EngineFixture::~EngineFixture() = default;

void EngineFixture::RunFrames(int count) {
    for (int i = 0; i < count; ++i)
        engine_->RunFrame();
}

void EngineFixture::RunSeconds(double seconds) {
    RunFrames(static_cast<int>(std::lround(seconds * 60.0)));
}

void EngineFixture::Relaunch() {
    engine_->Shutdown();
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>(backend_, engine::EngineSettings{dataDir_.Path()});
}

}  // namespace testing_support
