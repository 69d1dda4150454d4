#pragma once

#include "engine/core/Component.h"
#include "engine/core/Vector2.h"
#include "engine/ui/RectFrame.h"
#include "engine/ui/Rectangle.h"

namespace engine {

class SceneObject;

/// The rectangle of a UI element, laid out in its parent's rect (the nearest ancestor with a
/// RectTransform, or the canvas: the whole 1080x1920 screen). Units are canvas pixels.
///
/// The object's Transform localScale scales the rect (and its children) about the pivot;
/// rotation is not used. The Transform's localPosition is derived: every frame the UI system
/// writes there the pivot's position relative to the parent rect's pivot (relative to the
/// screen's bottom-left under a canvas), so Transform::Position() of a UI element is its
/// pivot on the screen. Moving the Transform yourself moves the rect by the same amount: the
/// change is folded into anchoredPosition (Rect() and ScreenRect() see it at once, the field
/// at the next frame). Plain objects between UI elements pass their parent's rect through.
class RectTransform final : public Component {
public:
    using PartClass = RectTransform;
    static constexpr EnginePart kPart = EnginePart::RectTransform;
    RectTransform() : Component(kPart) {}
    /// Corners of the anchor box, as fractions of the parent rect (0..1, y from the bottom).
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    /// The point of this rect (fractions of its size) that anchoredPosition places.
    Vector2 pivot{0.5f, 0.5f};
    /// The pivot's offset from the anchor box's point at `pivot`.
    Vector2 anchoredPosition;
    /// Size beyond the anchor box: with both anchors at one point, the width and height.
    Vector2 sizeDelta{100.0f, 100.0f};

    /// Setters for tweens and callbacks; the layout follows from the next read or frame.
    void SetAnchorMin(Vector2 value) { anchorMin = value; }
    void SetAnchorMax(Vector2 value) { anchorMax = value; }
    void SetPivot(Vector2 value) { pivot = value; }
    /// Also drops any Transform move made this frame that is not folded in yet.
    void SetAnchoredPosition(Vector2 value);
    /// Sets sizeDelta (a tween target).
    void SetSizeDelta(Vector2 value) { sizeDelta = value; }
    /// anchoredPosition with any pending Transform move included.
    Vector2 AnchoredPosition() const;

    /// The rect in its parent rect's units, origin at the parent's bottom-left, before this
    /// object's scale.
    Rectangle Rect() const;
    /// The rect on the screen (pixels, origin bottom-left, y up), through every parent's
    /// layout and scale.
    Rectangle ScreenRect() const;

    /// This rect's frame inside `parent`.
    RectFrame FrameIn(const RectFrame& parent) const;
    /// The frame of `object`'s rect on the screen: its own RectTransform's, or its parent's
    /// when it has none; a canvas (or no canvas above) is the whole screen.
    static RectFrame FrameOf(const SceneObject& object);
    /// The frame of the whole screen.
    static RectFrame ScreenFrame();

    /// Writes the derived localPosition, first folding in any move of it made by others.
    /// Called by the UI system's layout pass; does nothing when neither this rect's placing
    /// fields, its Transform's position nor the parent rect changed since the last call.
    void Commit(const RectFrame& parent);

private:
    Vector2 written_;
    bool hasWritten_ = false;
    // What the last Commit was made from.
    Vector2 committedAnchorMin_;
    Vector2 committedAnchorMax_;
    Vector2 committedPivot_;
    Vector2 committedPosition_;
    Vector2 committedParentSize_;
    Vector2 committedParentPivot_;
};

}  // namespace engine
