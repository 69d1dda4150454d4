#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Vector2.h"
#include "engine/ui/CanvasPainter.h"
#include "engine/ui/EventTriggerType.h"
#include "engine/ui/FontCache.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectFrame.h"
#include "engine/ui/Rectangle.h"
#include "engine/ui/Text.h"

namespace engine {

class Backend;
class Canvas;

/// The UI canvas: lays out and routes the pointer after the platform events are read, and
/// draws every active canvas over the world.
///
/// Raycast targets are the images and texts with raycastTarget on, enabled, on active
/// objects, not under a CanvasGroup that stops blocking. The top-most one under the pointer
/// wins: a higher canvas sortingOrder first, then later in drawing order (a child over its
/// parent, a later sibling over an earlier one).
///
/// The hit element's events go to the nearest object, from the hit one up to its canvas,
/// that carries a component other than the UI's passive parts (RectTransform, Image, Text,
/// CanvasGroup, Canvas): every active, enabled component there gets the hook. So an icon
/// inside a button passes the press on to the button. Pointer-down goes to that element;
/// pointer-up to the element that got pointer-down, wherever the pointer is released; click
/// after that when it is released over the same element. Inside a non-interactable group
/// the pointer is taken but no hook is called. Only the primary button (or first finger)
/// is routed: its presses and releases in the order they came within the frame, and its held
/// state from frame to frame.
class UISystem final : public EngineModule {
public:
    enum class Hook { Down, Up, Click };
    /// Calls `hook` on every active component of `target` with `event`, each behind the
    /// exception guard, as a pointer press does; for other ways of pressing (the keys' focus).
    static void DeliverHook(const Ref<SceneObject>& target, Hook hook, PointerEvent& event);

    /// Opens the font at once (see FontCache): throws std::runtime_error when it is missing.
    UISystem(Backend& backend, std::filesystem::path fontPath);
    ~UISystem() override;

    /// Lays out every canvas and routes the pointer (see above).
    void OnInput() override;
    /// Draws every active canvas, unless the backend says nobody will see the frame, and the
    /// save notice over them all.
    void OnRender() override;

    /// Where the save notice (SaveNotice::Text) shows while there is one, on every screen and
    /// over every canvas, taking no pointer: a band at the foot of the view, between the
    /// container's floor and the banner's strip, clear of the drop line, the play area and
    /// every button (screen pixels, y up).
    static constexpr Rectangle kSaveNoticeBand{20.0f, 136.0f, 1040.0f, 62.0f};
    /// Where the notice's panel was last drawn (its width follows the text), or empty.
    const Rectangle& SaveNoticePanel() const { return noticeShown_; }
    /// The notice's text as drawn (for tests): its text, font and colour.
    const Text& SaveNoticeText() const { return noticeText_; }

    /// The top-most raycast target at `screen` (pixels, y up), or null. The pointer is valid
    /// for this frame only.
    SceneObject* Raycast(Vector2 screen) const;
    /// A raycast target is under the pointer's present position.
    bool IsPointerOverUI() const;
    /// The font file every text uses.
    const std::filesystem::path& FontPath() const { return fonts_.Path(); }

    /// Pixels the held pointer moves from where it went down before a drag begins.
    float dragThreshold = 10.0f;

    /// A canvas joins when it is created; it leaves when it is destroyed.
    void AddCanvas(Canvas& canvas);

private:
    struct Hit {
        SceneObject* object = nullptr;
        bool interactable = false;
    };

    void RefreshCanvases() const;
    Hit RaycastHit(Vector2 screen) const;
    Hit HitIn(SceneObject& object, const RectFrame& parent, Vector2 point, bool interactable) const;
    void Layout(SceneObject& object, const RectFrame& parent);
    void Draw(SceneObject& object, const RectFrame& parent, float alpha);
    static SceneObject* HandlerOf(const Hit& hit);
    void DrawSaveNotice();

    void Hover(const Hit& hit);
    void Press(const Hit& hit);
    /// Ends the press: pointer-up, then a click when over what was pressed, unless `canceled`.
    void Release(bool canceled = false);
    void Drag();
    void Deliver(const Ref<SceneObject>& target, Hook hook) { DeliverHook(target, hook, event_); }
    void Trigger(const Ref<SceneObject>& target, EventTriggerType type);

    Backend& backend_;
    FontCache fonts_;
    CanvasPainter painter_;
    // In creation order; dead ones are dropped as they are met.
    mutable std::vector<Ref<Canvas>> canvases_;
    // The live canvases in drawing order, rebuilt (without allocating) before every walk.
    mutable std::vector<Canvas*> sorted_;

    // Each layout pass writes down what a raycast would read (the elements in walking order,
    // their raycast switches and frames); the hover hit is looked for again only when that,
    // or the pointer's position, differs from the pass it was found in.
    static constexpr std::uint32_t kEndOfChildren = 0xFFFFFFFFu;
    std::vector<std::uint32_t> layoutMark_;
    std::vector<std::uint32_t> hoverMark_;
    Hit hoverHit_;
    Vector2 hoverPosition_;
    bool hoverKnown_ = false;

    PointerEvent event_;
    Ref<SceneObject> pressed_;
    Ref<SceneObject> hovered_;
    Ref<SceneObject> lastClicked_;
    double lastClickTime_ = 0.0;
    int lastClickCount_ = 0;
    bool dragging_ = false;
    bool wasHeld_ = false;
    Vector2 lastPosition_;

    // The save notice's own parts, drawn by hand after the canvases: no scene owns them, so a
    // scene loaded again or a screen's canvas keeps nothing from them.
    Image noticePanel_;
    Text noticeText_;
    Rectangle noticeShown_;
};

}  // namespace engine
