#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/core/Object.h"
#include "engine/tween/Oscillation.h"
#include "engine/tween/Sequence.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenBinding.h"

namespace engine {

class Transform;
class TweenManager;

/// A task waiting for a tween to end (WaitForTween): marked and dropped by the manager when
/// the tween completes or is killed (a lost target counts as killed). It lives in the waiting
/// task's frame, so waiting allocates nothing.
struct TweenWatcher {
    enum class State : std::uint8_t { Waiting, Completed, Killed };
    TweenManager* manager = nullptr;
    std::uint32_t index = 0;
    TweenWatcher* next = nullptr;
    TweenWatcher* previous = nullptr;
    State state = State::Waiting;
};

/// Runs every tween of the engine (Engine::Current().Tweens()). Once per frame, after timed
/// tasks, it advances scaled tweens by scaled time and real-time ones by real time, sets their
/// values and runs their completions. Tweens live in recycled slots: once the pool is warm,
/// starting, finishing and killing tweens allocates nothing.
///
/// Every tween is bound to a target (a component or scene object) and ends silently when the
/// target is destroyed; its getter and setter are never called on a destroyed target. The
/// start value is read when the tween starts, after its delay.
class TweenManager final : public EngineModule {
public:
    TweenManager();
    ~TweenManager() override;
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    void OnTweens() override;

    /// Tweens a value of `target` (float, Vector2, Vector3 or Color) to `endValue` over
    /// `duration` seconds. `getter` is V(T&) or V(), `setter` void(T&, V) or void(V).
    template <class T, class Getter, class Setter>
    Tween To(T& target, Getter getter, Setter setter,
             std::type_identity_t<typename TweenBinding<T, Getter>::Value> endValue,
             float duration) {
        using Binding = TweenBinding<T, Getter>;
        static_assert(std::is_base_of_v<Object, T>, "a tween's target is a component or object");
        static_assert(TweenValue::kSupported<typename Binding::Value>,
                      "tweens animate float, Vector2, Vector3 or Color");
        return CreateValue(target, Binding::MakeGetter(getter), Binding::MakeSetter(setter),
                           TweenValue::Of(endValue), duration);
    }

    /// Tweens the alpha of a Color (the other channels are left as they are at each step) or
    /// a float.
    template <class T, class Getter, class Setter>
    Tween FadeTo(T& target, Getter getter, Setter setter, float alpha, float duration) {
        using Binding = TweenBinding<T, Getter>;
        if constexpr (std::is_same_v<typename Binding::Value, Color>) {
            auto alphaOf = [getter](T& object) mutable { return Binding::Get(getter, object).a; };
            auto setAlpha = [getter, setter](T& object, float a) mutable {
                Color color = Binding::Get(getter, object);
                color.a = a;
                Binding::Set(setter, object, color);
            };
            return To(target, alphaOf, setAlpha, alpha, duration);
        } else {
            return To(target, getter, setter, alpha, duration);
        }
    }

    /// Shakes a Vector2 or Vector3 value around its start; it ends exactly at the start.
    template <class T, class Getter, class Setter>
    Tween Shake(T& target, Getter getter, Setter setter, float duration,
                const ShakeSettings& settings) {
        return CreateOscillation<T>(target, getter, setter, duration, settings, 0.0f, true);
    }

    /// Punches a Vector2 or Vector3 value toward `punch` and lets it swing back; it ends
    /// exactly at the start.
    template <class T, class Getter, class Setter>
    Tween Punch(T& target, Getter getter, Setter setter, Vector3 punch, float duration,
                int vibrato = 10, float elasticity = 1.0f) {
        ShakeSettings settings;
        settings.strength = punch;
        settings.vibrato = vibrato;
        return CreateOscillation<T>(target, getter, setter, duration, settings, elasticity, false);
    }

    /// A new, empty sequence.
    engine::Sequence Sequence();

    /// Ends the tween; with `complete`, jumps to its end value and runs its completion first.
    void Kill(Tween tween, bool complete = false);
    /// Ends every tween and sequence bound to `target` (tweens inside a sequence belong to the
    /// sequence and are left to it). Returns how many ended.
    int KillTarget(const Object& target, bool complete = false);
    /// The same for the scene object that owns `transform`.
    int KillTarget(const Transform& transform, bool complete = false);
    bool IsActive(Tween tween) const;
    /// Marks `watcher` when `tween` completes or is killed; false (and unmarked) when the
    /// tween is not active now.
    bool Watch(Tween tween, TweenWatcher& watcher);
    /// Drops a watcher that is still waiting; nothing for one that was marked.
    static void Unwatch(TweenWatcher& watcher);
    /// Jumps every tween to its end and runs completions (scene changes).
    void CompleteAll();
    /// Ends every tween without completing it.
    void KillAll();
    /// Tweens and sequences running on their own (not counting the parts of sequences).
    std::size_t ActiveCount() const;

    /// The ease of tweens made without SetEase; OutQuad unless changed.
    void SetDefaultEase(Ease ease) { defaultEase_ = ease; }
    Ease DefaultEase() const { return defaultEase_; }
    /// Makes room for `tweens` tweens at once, so later ones allocate nothing.
    void Reserve(std::size_t tweens);

private:
    friend class engine::Sequence;
    friend class engine::Tween;

    enum class Kind : std::uint8_t { Value, Shake, Punch, Sequence, Callback };
    enum class Placement : std::uint8_t { Append, Join, Insert };
    enum class State : std::uint8_t { Free, Alive, Dead };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kChunkBits = 6;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;

    struct Slot;  // TweenSlot.h

    template <class T, class Getter, class Setter>
    Tween CreateOscillation(T& target, Getter getter, Setter setter, float duration,
                            ShakeSettings settings, float elasticity, bool shake) {
        using Binding = TweenBinding<T, Getter>;
        using V = typename Binding::Value;
        static_assert(std::is_base_of_v<Object, T>, "a tween's target is a component or object");
        static_assert(std::is_same_v<V, Vector2> || std::is_same_v<V, Vector3>,
                      "shakes and punches move a Vector2 or a Vector3");
        Tween tween = CreateValue(target, Binding::MakeGetter(getter), Binding::MakeSetter(setter),
                                  TweenValue{}, duration);
        MakeOscillation(tween, shake, settings, elasticity);
        return tween;
    }

    Tween CreateValue(Object& target, TweenGetter getter, TweenSetter setter, TweenValue end,
                      float duration);
    void MakeOscillation(Tween tween, bool shake, const ShakeSettings& settings, float elasticity);
    std::uint32_t Allocate(Kind kind);
    void AddChunk();
    void Recycle(std::uint32_t index);
    void Sweep();

    Slot& At(std::uint32_t index);
    const Slot& At(std::uint32_t index) const;
    Slot* Find(Tween tween);
    const Slot* Find(Tween tween) const;
    /// The live slot of `tween` in the running engine's manager, or nullptr.
    static Slot* Editable(Tween tween);
    Tween HandleOf(std::uint32_t index) const;
    bool TargetGone(const Slot& slot) const;

    double Span(const Slot& slot) const;
    double Length(const Slot& slot) const;
    void Advance(std::uint32_t index, float deltaTime);
    void Begin(std::uint32_t index);
    void GoTo(std::uint32_t index, double time);
    void JumpToEnd(std::uint32_t index);
    void Show(std::uint32_t index, int loop, float progress);
    void Move(std::uint32_t sequence, double from, double to);
    void Finish(std::uint32_t index);
    void MarkDead(std::uint32_t index);
    void ReleaseWatchers(Slot& slot, TweenWatcher::State state);
    void Complete(std::uint32_t index);

    Slot* EditableSequence(Tween sequence);
    void AddToSequence(Tween sequence, Tween part, Placement placement, double at);
    void AddCallback(Tween sequence, TweenCallback callback, Object* owner);
    /// Sets the completion of `slot`, linked to `owner` when one is given.
    static void SetCompletion(Slot& slot, TweenCallback callback, Object* owner);
    static void DropCompletion(ListenerLink& link);
    void AddInterval(Tween sequence, float seconds);
    void Link(std::uint32_t sequence, std::uint32_t part, double at);

    std::vector<std::unique_ptr<Slot[]>> chunks_;
    // Top-level tweens, in start order. Entries of ended tweens go in the sweep at the end of
    // each update, never while it iterates.
    std::vector<std::uint32_t> active_;
    std::uint32_t freeHead_ = kNone;
    std::uint32_t slotCount_ = 0;
    std::uint32_t nextSeed_ = 1;
    Ease defaultEase_ = Ease::OutQuad;
    // Shared by every manager, so a handle from an earlier engine never names a new tween.
    static inline std::uint32_t nextGeneration_ = 0;
};

}  // namespace engine
