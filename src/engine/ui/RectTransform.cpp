/*
 * Turns anchors, pivot, offset and size into frames by walking up the parents, and writes the
 * resulting pivot position into the Transform. Reads work the frames out anew on every call, so
 * they see a changed field before the next Commit. Commit alone writes the Transform; written_ is
 * the reference against which a later difference counts as a move made by someone else.
 */
#include "engine/ui/RectTransform.h"

#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"

namespace engine {

namespace {
Vector2 Mul(Vector2 a, Vector2 b) {
    return {a.x * b.x, a.y * b.y};
}
Vector2 LocalXY(const Transform& transform) {
    Vector3 local = transform.LocalPosition();
    return {local.x, local.y};
}
}  // namespace

void RectTransform::SetAnchoredPosition(Vector2 value) {
    anchoredPosition = value;
    // Taking the Transform's present position as the reference makes the pending difference zero,
    // so AnchoredPosition() returns exactly `value`.
    if (hasWritten_) written_ = LocalXY(GetTransform());
}

Vector2 RectTransform::AnchoredPosition() const {
    // Until the first Commit there is no written position to compare with, so the Transform's own
    // position is not counted as a move.
    if (!hasWritten_) return anchoredPosition;
    return anchoredPosition + (LocalXY(GetTransform()) - written_);
}

RectFrame RectTransform::FrameIn(const RectFrame& parent) const {
    Vector2 span = Mul(anchorMax - anchorMin, parent.size);
    Vector2 size = span + sizeDelta;
    Vector2 pivotInParent = Mul(anchorMin, parent.size) + Mul(span, pivot) + AnchoredPosition();
    Vector3 scale3 = GetTransform().LocalScale();
    Vector2 scale{scale3.x, scale3.y};
    // Scaling about the pivot keeps the pivot still and moves the corner: a 100 by 100 rect
    // centred on the 1080 by 1920 screen starts at (490, 910), and at (440, 860) with scale 2.
    Vector2 originInParent = pivotInParent - Mul(Mul(size, pivot), scale);
    return {parent.ToScreen(originInParent), Mul(parent.scale, scale), size, Mul(size, pivot)};
}

Rectangle RectTransform::Rect() const {
    const SceneObject* parent = GetSceneObject().Parent();
    RectFrame parentFrame = parent ? FrameOf(*parent) : ScreenFrame();
    Vector2 span = Mul(anchorMax - anchorMin, parentFrame.size);
    Vector2 size = span + sizeDelta;
    Vector2 min =
        Mul(anchorMin, parentFrame.size) + Mul(span, pivot) + AnchoredPosition() - Mul(size, pivot);
    return {min.x, min.y, size.x, size.y};
}

Rectangle RectTransform::ScreenRect() const {
    return FrameOf(GetSceneObject()).Screen();
}

RectFrame RectTransform::ScreenFrame() {
    return {{0.0f, 0.0f},
            {1.0f, 1.0f},
            {static_cast<float>(SdlWindowBackend::kReferenceWidth),
             static_cast<float>(SdlWindowBackend::kReferenceHeight)},
            {0.0f, 0.0f}};
}

RectFrame RectTransform::FrameOf(const SceneObject& object) {
    // A canvas is the screen whatever its own transform says.
    if (object.GetComponent<Canvas>() != nullptr) return ScreenFrame();
    const SceneObject* parent = object.Parent();
    RectFrame parentFrame = parent ? FrameOf(*parent) : ScreenFrame();
    const auto* rect = object.GetComponent<RectTransform>();
    return rect ? rect->FrameIn(parentFrame) : parentFrame;
}

void RectTransform::Commit(const RectFrame& parent) {
    // Most of a canvas stands still from frame to frame: lay out only what changed.
    if (hasWritten_ && LocalXY(GetTransform()) == written_ &&
        anchoredPosition == committedPosition_ && anchorMin == committedAnchorMin_ &&
        anchorMax == committedAnchorMax_ && pivot == committedPivot_ &&
        parent.size == committedParentSize_ && parent.pivot == committedParentPivot_)
        return;
    committedAnchorMin_ = anchorMin;
    committedAnchorMax_ = anchorMax;
    committedPivot_ = pivot;
    committedParentSize_ = parent.size;
    committedParentPivot_ = parent.pivot;
    // Folded in before written_ is overwritten below, since the pending move is measured against
    // the old value.
    anchoredPosition = AnchoredPosition();
    committedPosition_ = anchoredPosition;
    Vector2 span = Mul(anchorMax - anchorMin, parent.size);
    Vector2 pivotInParent = Mul(anchorMin, parent.size) + Mul(span, pivot) + anchoredPosition;
    // sizeDelta has no part in the pivot's position, which is why the early return above can
    // ignore it.
    written_ = pivotInParent - parent.pivot;
    hasWritten_ = true;
    Transform& transform = GetTransform();
    transform.SetLocalPosition({written_.x, written_.y, transform.LocalPosition().z});
}

}  // namespace engine
