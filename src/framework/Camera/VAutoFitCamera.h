#pragma once

#include "engine/core/Component.h"

namespace VT::CAMERA {

/// Fits the main camera's viewport to a centred 16:9 picture: bars at top and bottom on a
/// screen narrower than 16:9, left and right on a wider one, none at exactly 16:9. Only the
/// axis that gets bars changes; the viewport's other axis keeps what it had.
///
/// The fit runs once, at start (a later change of the screen is not followed), and logs
/// "Can not find main camera." as an error when the scene has none.
class VAutoFitCamera final : public engine::Component {
public:
    /// The "Auto Fit" entry: the start hook's fit, run by hand, for the engine's screen.
    void AutoFit();
    /// The same fit for a screen of `screenWidth` x `screenHeight` pixels (the engine's screen
    /// is fixed, so this is how other shapes are tried). A screen without pixels has no shape
    /// to fit: the viewport is left as it is.
    void AutoFit(int screenWidth, int screenHeight);

protected:
    void OnStart() override;
};

}  // namespace VT::CAMERA
