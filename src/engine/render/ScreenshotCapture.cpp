/*
 * Holds one requested path until OnRender meets a frame being drawn, then spends the request on a
 * single save.
 */
#include "engine/render/ScreenshotCapture.h"

#include <utility>

#include "engine/backend/Backend.h"
#include "engine/render/Screenshot.h"

namespace engine {

ScreenshotCapture::ScreenshotCapture(Backend& backend) : backend_(backend) {}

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
