#pragma once

#include "engine/tween/Ease.h"
#include "engine/ui/RectTransform.h"
#include "framework/Utils/AnchoreType.h"

namespace VT::UTILS {

/// Anchor presets, animated show and hide, and resets of a UI rectangle.
class VRectUtils {
public:
    VRectUtils() = delete;

    /// Sets both anchors to the preset; None and unknown values change nothing. The pivot,
    /// position and size stay.
    static void SetAnchore(engine::RectTransform& rect, ENUM::AnchoreType anchore);
    /// The preset whose anchors the rectangle has (within 1e-5), or None.
    static ENUM::AnchoreType GetAnchoreType(const engine::RectTransform& rect);

    /// Activates the element and grows it from 0 to 1 with `ease`, fading its canvas group in
    /// (with `fade`; the group must be on the same object). Real time: works while paused.
    /// A show or hide still running on the element ends first, so the last call decides.
    static void ShowWithAnim(engine::RectTransform& rect, float duration = 0.5f, bool fade = true,
                             engine::Ease ease = engine::Ease::OutBack);
    /// Shrinks the element from 1 to 0 with `ease`, fading its group out, and deactivates it
    /// when the shrink ends. Real time. A show or hide still running ends first.
    static void HideWithAnim(engine::RectTransform& rect, float duration = 0.5f, bool fade = true,
                             engine::Ease ease = engine::Ease::InBack);
    /// Ends a show or hide still running on the element (and any fade of its canvas group),
    /// leaving scale, alpha and activation as they are now.
    static void StopAnim(engine::RectTransform& rect);

    static void ResetAll(engine::RectTransform& rect);
    static void ResetPosition(engine::RectTransform& rect);
    static void ResetRotation(engine::RectTransform& rect);
    static void ResetScale(engine::RectTransform& rect);
};

}  // namespace VT::UTILS
