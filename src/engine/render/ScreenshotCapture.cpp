#include "engine/render/ScreenshotCapture.h"

#include <utility>

#include "engine/backend/Backend.h"
#include "engine/render/Screenshot.h"
#include "engine/storage/SafeFile.h"

namespace engine {

ScreenshotCapture::ScreenshotCapture(Backend& backend, const std::filesystem::path& target)
    : backend_(backend) {
    // Named as the saves name theirs (PngWriter), so the store's own sweep knows them.
    if (!target.empty()) SafeFile::RemoveStaleTemporaries(target);
}

void ScreenshotCapture::Request(std::filesystem::path path) {
    path_ = std::move(path);
    pending_ = true;
}

void ScreenshotCapture::OnRender() {
    if (!pending_ || !backend_.ShouldDraw()) return;
    // Cleared whatever the save returns, so a failed capture is not retried every frame.
    pending_ = false;
    attempted_ = true;
    lastSucceeded_ = Screenshot::SavePng(backend_.Renderer(), path_);
}

}  // namespace engine
