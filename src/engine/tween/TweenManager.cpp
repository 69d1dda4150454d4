/*
 * Owns the pool of tween slots and drives it once per frame. OnTweens passes the live top-level
 * slots to Advance, which adds the frame time and goes on to GoTo or, at the end, Complete; both
 * lead to Show, which turns a loop number and a progress into a value for the setter. For a
 * sequence, Show calls Move instead, and Move sends the parts back through GoTo. Ended slots are
 * only marked dead, and Sweep recycles them after the pass, so indices and references stay good
 * while setters and callbacks run.
 */
#include "engine/tween/TweenManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/tween/Easing.h"
#include "engine/tween/TweenSlot.h"

namespace engine {

namespace {

// Frame times are floats summed in doubles; a tween whose end is this close counts as ended,
// so a 0.5 s tween ends on its 30th frame of 1/60 s whichever way the sum rounds.
constexpr double kEndTolerance = 1e-6;
constexpr std::size_t kInitialSlots = 256;

bool Odd(int loop) {
    return loop % 2 != 0;
}

}  // namespace

TweenManager::TweenManager() {
    chunks_.reserve(64);
    Reserve(kInitialSlots);
}

TweenManager::~TweenManager() {
    // Watchers live outside the pool and point back to this manager, so they are detached here; a
    // later Unwatch then finds no manager and returns.
    for (std::uint32_t index = 0; index < slotCount_; ++index)
        ReleaseWatchers(At(index), TweenWatcher::State::Killed);
}

// Pushes the watcher onto the head of the slot's list. The links run through the watcher itself,
// so it must stay at its address while it waits and must not already be in a list.
bool TweenManager::Watch(Tween tween, TweenWatcher& watcher) {
    Slot* slot = Find(tween);
    if (slot == nullptr || TargetGone(*slot)) return false;
    watcher.manager = this;
    watcher.index = tween.index_;
    watcher.state = TweenWatcher::State::Waiting;
    watcher.previous = nullptr;
    watcher.next = slot->watchers;
    if (slot->watchers != nullptr) slot->watchers->previous = &watcher;
    slot->watchers = &watcher;
    return true;
}

void TweenManager::Unwatch(TweenWatcher& watcher) {
    if (watcher.manager == nullptr) return;
    Slot& slot = watcher.manager->At(watcher.index);
    if (watcher.previous != nullptr)
        watcher.previous->next = watcher.next;
    else
        slot.watchers = watcher.next;
    if (watcher.next != nullptr) watcher.next->previous = watcher.previous;
    watcher.manager = nullptr;
    watcher.next = watcher.previous = nullptr;
}

void TweenManager::ReleaseWatchers(Slot& slot, TweenWatcher::State state) {
    TweenWatcher* watcher = std::exchange(slot.watchers, nullptr);
    while (watcher != nullptr) {
        TweenWatcher* next = watcher->next;
        watcher->manager = nullptr;
        watcher->next = watcher->previous = nullptr;
        watcher->state = state;
        watcher = next;
    }
}

// Grows by whole chunks of 64: asking for 300 with 256 slots present adds one chunk and gives 320.
void TweenManager::Reserve(std::size_t tweens) {
    while (slotCount_ < tweens)
        AddChunk();
}

void TweenManager::AddChunk() {
    chunks_.push_back(std::make_unique<Slot[]>(kChunkSize));
    const std::uint32_t base = slotCount_;
    slotCount_ += kChunkSize;
    // Lowest index first, so the pool is used from the front.
    for (std::uint32_t i = kChunkSize; i-- > 0;) {
        At(base + i).nextFree = freeHead_;
        freeHead_ = base + i;
    }
    // Every live top-level slot has one entry, so this capacity is never outgrown.
    active_.reserve(slotCount_);
}

// Takes the head of the free list and resets the slot. The slot joins the active list even if it
// is about to become a part of a sequence; the next Sweep drops that entry once the slot has a
// parent.
std::uint32_t TweenManager::Allocate(Kind kind) {
    if (freeHead_ == kNone) AddChunk();
    const std::uint32_t index = freeHead_;
    Slot& slot = At(index);
    freeHead_ = slot.nextFree;
    slot = Slot{};
    slot.generation = ++nextGeneration_;
    // Generation 0 belongs to default-constructed handles, so it is passed over when the counter
    // wraps.
    if (slot.generation == 0) slot.generation = ++nextGeneration_;
    slot.state = State::Alive;
    slot.kind = kind;
    slot.ease = defaultEase_;
    active_.push_back(index);
    return index;
}

// Parts go first, because resetting a slot wipes the child and sibling links this walk needs;
// `next` is read early for the same reason. The recursion covers nested sequences.
void TweenManager::Recycle(std::uint32_t index) {
    for (std::uint32_t part = At(index).firstChild; part != kNone;) {
        std::uint32_t next = At(part).nextSibling;
        Recycle(part);
        part = next;
    }
    Slot& slot = At(index);
    slot = Slot{};
    slot.nextFree = freeHead_;
    freeHead_ = index;
}

// Compacts the list in place and keeps its order. Recycling a dead sequence frees its parts too,
// so a part whose entry comes later may already be free by then and must be skipped, not recycled
// twice.
void TweenManager::Sweep() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < active_.size(); ++i) {
        const std::uint32_t index = active_[i];
        Slot& slot = At(index);
        // Parts of sequences leave the list: their sequence drives and recycles them.
        if (slot.state == State::Free || slot.parent != kNone) continue;
        if (slot.state == State::Dead) {
            Recycle(index);
            continue;
        }
        active_[kept++] = index;
    }
    active_.resize(kept);
}

// A dead slot counts as not found even before the sweep, so a handle stops working the moment its
// tween ends.
TweenManager::Slot* TweenManager::Find(Tween tween) {
    if (tween.generation_ == 0 || tween.index_ >= slotCount_) return nullptr;
    Slot& slot = At(tween.index_);
    return slot.generation == tween.generation_ && slot.state == State::Alive ? &slot : nullptr;
}

const TweenManager::Slot* TweenManager::Find(Tween tween) const {
    return const_cast<TweenManager*>(this)->Find(tween);
}

TweenManager::Slot* TweenManager::Editable(Tween tween) {
    return Engine::Exists() ? Engine::Current().Tweens().Find(tween) : nullptr;
}

bool TweenManager::TargetGone(const Slot& slot) const {
    return slot.hasTarget && ObjectRegistry::Resolve(slot.target) == nullptr;
}

double TweenManager::Length(const Slot& slot) const {
    return slot.kind == Kind::Sequence ? slot.length : static_cast<double>(slot.duration);
}

// Whole playing time, with the delay counted once rather than per loop: a delay of 1 s and three
// loops of 0.5 s make 2.5 s. Endless tweens get infinity, so Advance does not find them finished.
double TweenManager::Span(const Slot& slot) const {
    if (slot.loops < 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(slot.delay) + Length(slot) * slot.loops;
}

Tween TweenManager::HandleOf(std::uint32_t index) const {
    return {index, At(index).generation};
}

// Turns a slot fresh from CreateValue into a shake or punch, before Begin looks at its kind. The
// counter replaces the seed in the caller's settings, so two shakes made from the same settings
// get different seeds.
void TweenManager::MakeOscillation(Tween tween, bool shake, const ShakeSettings& settings,
                                   float elasticity) {
    Slot& slot = At(tween.index_);
    slot.kind = shake ? Kind::Shake : Kind::Punch;
    slot.shake = settings;
    slot.shake.seed = nextSeed_++;
    slot.elasticity = elasticity;
}

Tween TweenManager::CreateValue(Object& target, TweenGetter getter, TweenSetter setter,
                                TweenValue end, float duration) {
    const std::uint32_t index = Allocate(Kind::Value);
    Slot& slot = At(index);
    slot.hasTarget = true;
    slot.target = target.Id();
    slot.getter = getter;
    slot.setter = setter;
    slot.given = end;
    // A negative duration becomes 0; such a tween completes on its first update once the delay is
    // over.
    slot.duration = std::max(duration, 0.0f);
    return HandleOf(index);
}

engine::Sequence TweenManager::Sequence() {
    const std::uint32_t index = Allocate(Kind::Sequence);
    At(index).ease = Ease::Linear;
    return engine::Sequence(HandleOf(index));
}

void TweenManager::OnTweens() {
    const float scaled = Time::DeltaTime();
    const float real = Time::UnscaledDeltaTime();
    // Tweens started by callbacks of this pass join the list behind `count` and first move
    // next frame.
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = active_[i];
        const Slot& slot = At(index);
        // Parts are moved by their sequence, so inside one only the outermost sequence's realTime
        // setting counts.
        if (slot.state != State::Alive || slot.parent != kNone) continue;
        Advance(index, slot.realTime ? real : scaled);
    }
    Sweep();
}

void TweenManager::Advance(std::uint32_t index, float deltaTime) {
    Slot& slot = At(index);
    if (TargetGone(slot)) {
        MarkDead(index);
        return;
    }
    slot.time += deltaTime;
    if (slot.time < slot.delay) return;
    if (slot.time >= Span(slot) - kEndTolerance)
        Complete(index);
    else
        GoTo(index, slot.time);
}

// Reads the target's value once and fixes both ends from it. With a current value of 5 and a given
// value of 3, a plain tween runs from 5 to 3, a relative one from 5 to 8, and a relative one with
// From from 8 to 5.
void TweenManager::Begin(std::uint32_t index) {
    Slot& slot = At(index);
    slot.started = true;
    if (slot.kind == Kind::Sequence || slot.kind == Kind::Callback) return;
    Object* target = ObjectRegistry::Resolve(slot.target);
    if (target == nullptr) {
        MarkDead(index);
        return;
    }
    const TweenValue current = slot.getter(*target);
    if (slot.kind != Kind::Value) {
        slot.start = slot.end = current;
        return;
    }
    const TweenValue given = slot.relative ? current + slot.given : slot.given;
    slot.start = slot.from ? given : current;
    slot.end = slot.from ? current : given;
}

// `time` includes the delay. With a delay of 0.2 and a duration of 0.5, time 0.95 gives t = 0.75,
// or 1.5 loops: loop 1 at progress 0.5.
void TweenManager::GoTo(std::uint32_t index, double time) {
    Slot& slot = At(index);
    const double t = time - slot.delay;
    // A part that has not begun stays untouched until its delay is over; one that has begun and is
    // being rewound goes on and shows its first value.
    if (t < 0.0 && !slot.started) return;
    if (!slot.started) {
        Begin(index);
        if (slot.state != State::Alive) return;
    }
    const double length = Length(slot);
    // A zero length must be caught before the division below. The end also needs its own case,
    // since the floor would turn it into progress 0 of a loop past the last one.
    if (length <= 0.0 || (slot.loops >= 0 && t >= length * slot.loops - kEndTolerance)) {
        Show(index, std::max(slot.loops, 1) - 1, 1.0f);
        return;
    }
    if (t <= 0.0) {
        Show(index, 0, 0.0f);
        return;
    }
    const double loops = t / length;
    const double whole = std::floor(loops);
    // The cap keeps the conversion to int in range after a huge number of loops.
    Show(index, static_cast<int>(std::min(whole, 1e9)), static_cast<float>(loops - whole));
}

// The end value depends on the loop type: a Yoyo tween of two loops shows loop 1 at progress 1,
// which Show turns back into the start value.
void TweenManager::JumpToEnd(std::uint32_t index) {
    Slot& slot = At(index);
    if (!slot.started) {
        Begin(index);
        if (slot.state != State::Alive) return;
    }
    // An endless tween ends at the end of its first loop: its target value.
    Show(index, slot.loops > 0 ? slot.loops - 1 : 0, 1.0f);
}

void TweenManager::Show(std::uint32_t index, int loop, float progress) {
    Slot& slot = At(index);
    const bool forward = !(slot.loopType == LoopType::Yoyo && Odd(loop));
    const float along = forward ? progress : 1.0f - progress;

    if (slot.kind == Kind::Sequence) {
        const double position = along * slot.length;
        // A step into another loop is played in pieces, so the parts around the seam are not
        // skipped. A Restart sequence of length 2 that stands at 1.9 and goes to 0.2 of the next
        // loop moves from 1.9 to 2, from 2 back to 0, then from -1 to 0.2.
        if (loop != slot.loop) {
            // Finish the loop that was playing, then set out from where the next one begins.
            const bool wasForward = !(slot.loopType == LoopType::Yoyo && Odd(slot.loop));
            const double loopEnd = wasForward ? slot.length : 0.0;
            Move(index, slot.position, loopEnd);
            if (slot.state != State::Alive) return;
            if (slot.loopType == LoopType::Yoyo) {
                slot.position = loopEnd;
            } else {
                Move(index, slot.length, 0.0);
                if (slot.state != State::Alive) return;
                // Below 0, so that a callback placed at 0 passes the `at > from` test in Move and
                // runs again in the new loop.
                slot.position = -1.0;
            }
            slot.loop = loop;
        }
        Move(index, slot.position, position);
        slot.position = position;
        return;
    }

    // For a part, a lost target ends the part alone; its sequence plays on.
    Object* target = ObjectRegistry::Resolve(slot.target);
    if (target == nullptr) {
        MarkDead(index);
        return;
    }
    const float eased = Easing::Evaluate(slot.ease, along);
    TweenValue value;
    switch (slot.kind) {
        case Kind::Value: {
            TweenValue from = slot.start;
            TweenValue to = slot.end;
            // Each later loop starts where the one before ended: for 0 to 10, loop 2 shifts both
            // ends by 20 and runs from 20 to 30.
            if (slot.loopType == LoopType::Incremental && loop > 0) {
                const TweenValue step = (to - from) * static_cast<float>(loop);
                from = from + step;
                to = to + step;
            }
            value = TweenValue::Lerp(from, to, eased);
            break;
        }
        case Kind::Shake:
            value =
                slot.start + TweenValue::Of(Oscillation::Shake(slot.shake, slot.duration, eased));
            break;
        case Kind::Punch:
            value = slot.start +
                    TweenValue::Of(Oscillation::Punch(slot.shake.strength, slot.duration,
                                                      slot.shake.vibrato, slot.elasticity, eased));
            break;
        case Kind::Sequence:
        case Kind::Callback:
            return;
    }
    slot.setter(*target, value);
}

// Carries the parts from one position of the sequence to another. Forward moves run callbacks and
// completions, backward moves only set values. The list of parts holds still during the walk,
// because EditableSequence refuses additions once the sequence has started and recycling waits for
// the sweep.
void TweenManager::Move(std::uint32_t sequence, double from, double to) {
    const Slot& owner = At(sequence);
    if (to >= from) {
        for (std::uint32_t index = owner.firstChild; index != kNone;
             index = At(index).nextSibling) {
            if (owner.state != State::Alive) return;
            Slot& part = At(index);
            if (part.state != State::Alive) continue;
            const double at = part.insertTime;
            if (part.kind == Kind::Callback) {
                // The lower bound is open, so when one move ends exactly on the callback's time
                // the next move does not run it again.
                if (at > from && at <= to && part.onComplete) {
                    TweenCallback callback = part.onComplete;
                    GuardedCall::Run(ObjectId{}, "sequence callback", [&] { callback(); });
                }
                continue;
            }
            // A part inserted at 1 with a span of 0.5, moved from 1.4 to 1.6, has partFrom 0.4 and
            // partTo 0.6; partTo is cut to 0.5, so the part shows its end value and its completion
            // runs.
            const double length = Span(part);
            const double partFrom = from - at;
            double partTo = to - at;
            if (partTo < 0.0 || partFrom >= length) continue;
            if (partTo >= length - kEndTolerance) partTo = length;
            GoTo(index, std::max(partTo, 0.0));
            // The completion runs here rather than in Finish, which would mark the part dead; it
            // stays alive so that a looping sequence can play it again.
            if (partTo >= length && part.state == State::Alive && part.onComplete) {
                TweenCallback callback = part.onComplete;
                GuardedCall::Run(part.target, "OnComplete", [&] { callback(); });
            }
        }
        return;
    }
    // Backwards the parts go in reverse, so the earliest part sets a shared value last.
    for (std::uint32_t index = owner.lastChild; index != kNone; index = At(index).previousSibling) {
        if (owner.state != State::Alive) return;
        Slot& part = At(index);
        if (part.state != State::Alive || part.kind == Kind::Callback) continue;
        const double length = Span(part);
        const double partFrom = from - part.insertTime;
        const double partTo = to - part.insertTime;
        // Skips parts not yet reached at `from` and parts still past their end at `to`.
        if (partFrom <= 0.0 || partTo >= length) continue;
        GoTo(index, std::clamp(partTo, 0.0, length));
    }
}

void TweenManager::Complete(std::uint32_t index) {
    Slot& slot = At(index);
    // `completing` stops a second entry: a setter or callback run by JumpToEnd may kill this same
    // tween with `complete`.
    if (slot.state != State::Alive || slot.completing) return;
    slot.completing = true;
    if (TargetGone(slot)) {
        MarkDead(index);
        return;
    }
    JumpToEnd(index);
    // Its own setter or a part's callback may have ended it meanwhile.
    if (slot.state != State::Alive) return;
    Finish(index);
}

// Watchers are released as Completed first, because MarkDead would mark them Killed. The tween is
// already dead when its completion runs, so the callback sees an inactive handle.
void TweenManager::Finish(std::uint32_t index) {
    ReleaseWatchers(At(index), TweenWatcher::State::Completed);
    MarkDead(index);
    Slot& slot = At(index);
    if (slot.onComplete) {
        // The slot is recycled only in the sweep, so it outlives the call either way.
        TweenCallback callback = slot.onComplete;
        // A copy runs, because the callback may destroy its own owner, and DropCompletion would
        // then clear slot.onComplete in mid-call.
        GuardedCall::Run(slot.target, "OnComplete", [&] { callback(); });
    }
}

// Ends a slot without running its completion. Parts die with their sequence at any depth, so their
// handles go inactive too.
void TweenManager::MarkDead(std::uint32_t index) {
    Slot& slot = At(index);
    if (slot.state != State::Alive) return;
    slot.state = State::Dead;
    ReleaseWatchers(slot, TweenWatcher::State::Killed);
    for (std::uint32_t part = slot.firstChild; part != kNone; part = At(part).nextSibling)
        MarkDead(part);
}

// A part of a sequence is dropped even with `complete`, without end value or completion; the
// sequence skips it from then on and keeps its length.
void TweenManager::Kill(Tween tween, bool complete) {
    Slot* slot = Find(tween);
    if (slot == nullptr) return;
    if (complete && slot->parent == kNone)
        Complete(tween.index_);
    else
        MarkDead(tween.index_);
}

int TweenManager::KillTarget(const Object& target, bool complete) {
    const ObjectId id = target.Id();
    int ended = 0;
    // By index: completions may start tweens, which append to the list.
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = active_[i];
        const Slot& slot = At(index);
        if (slot.state != State::Alive || slot.parent != kNone || !slot.hasTarget ||
            slot.target != id)
            continue;
        ++ended;
        if (complete)
            Complete(index);
        else
            MarkDead(index);
    }
    return ended;
}

int TweenManager::KillTarget(const Transform& transform, bool complete) {
    return KillTarget(transform.Owner(), complete);
}

bool TweenManager::IsActive(Tween tween) const {
    const Slot* slot = Find(tween);
    return slot != nullptr && !TargetGone(*slot);
}

void TweenManager::CompleteAll() {
    // Tweens started by the completions lie past `count` and are left running.
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = active_[i];
        if (At(index).parent == kNone) Complete(index);
    }
}

void TweenManager::KillAll() {
    // MarkDead runs no callbacks, so the list cannot grow under this loop.
    for (std::uint32_t index : active_) {
        if (At(index).parent == kNone) MarkDead(index);
    }
}

std::size_t TweenManager::ActiveCount() const {
    std::size_t count = 0;
    for (std::uint32_t index : active_) {
        const Slot& slot = At(index);
        if (slot.state == State::Alive && slot.parent == kNone && !TargetGone(slot)) ++count;
    }
    return count;
}

TweenManager::Slot* TweenManager::EditableSequence(Tween sequence) {
    Slot* slot = Find(sequence);
    if (slot == nullptr || slot->kind != Kind::Sequence) {
        Log::Warning("tween: this sequence has ended; the addition is ignored");
        return nullptr;
    }
    if (slot->started) {
        Log::Warning("tween: a sequence cannot grow once it plays; the addition is ignored");
        return nullptr;
    }
    return slot;
}

void TweenManager::AddToSequence(Tween sequence, Tween part, Placement placement, double at) {
    Slot* owner = EditableSequence(sequence);
    if (owner == nullptr) return;
    Slot* added = Find(part);
    if (added == nullptr) {
        Log::Warning("tween: the tween added to a sequence has ended; it is ignored");
        return;
    }
    if (added->parent != kNone || added->started) {
        Log::Warning("tween: a tween already playing or in a sequence cannot join another");
        return;
    }
    // Climbs from the sequence through its parents: if A contains B, adding A to B meets A on the
    // way up and is refused.
    for (std::uint32_t up = sequence.index_; up != kNone; up = At(up).parent) {
        if (up == part.index_) {
            Log::Warning("tween: a sequence cannot contain itself");
            return;
        }
    }
    if (added->loops < 0) {
        Log::Warning("tween: an endless tween plays one loop inside a sequence");
        added->loops = 1;
    }
    switch (placement) {
        case Placement::Append:
            at = owner->length;
            // After appending A of 1 s and B of 2 s, a joined C starts at 1 together with B.
            // Intervals and callbacks leave this time alone, so Join still lines up with the last
            // appended tween.
            owner->lastAppendTime = at;
            break;
        case Placement::Join:
            at = owner->lastAppendTime;
            break;
        case Placement::Insert:
            at = std::max(at, 0.0);
            break;
    }
    Link(sequence.index_, part.index_, at);
    // The span is measured once, so delay and loops must be set before the part is added.
    // Appending a part with a delay of 0.5 and two loops of 1 s to a sequence of length 2 places
    // it at 2 and makes the length 4.5.
    owner->length = std::max(owner->length, at + Span(*added));
}

// The callback gets a slot of its own at the sequence's current end and takes no time, so the
// length stays. `owner` survives Allocate, as a new chunk does not move existing slots.
void TweenManager::AddCallback(Tween sequence, TweenCallback callback, Object* callbackOwner) {
    Slot* owner = EditableSequence(sequence);
    if (owner == nullptr) return;
    const std::uint32_t index = Allocate(Kind::Callback);
    SetCompletion(At(index), callback, callbackOwner);
    Link(sequence.index_, index, owner->length);
}

// Unlinking matters when an owned callback is replaced by one without an owner: the old owner's
// destruction would otherwise clear the new callback.
void TweenManager::SetCompletion(Slot& slot, TweenCallback callback, Object* owner) {
    slot.onComplete = callback;
    if (owner != nullptr)
        slot.completionOwner.Link(*owner, &DropCompletion, &slot);
    else
        slot.completionOwner.Unlink();
}

void TweenManager::DropCompletion(ListenerLink& link) {
    // Slots never move (chunks are fixed arrays), so the context stays the slot.
    static_cast<Slot*>(link.Context())->onComplete = {};
}

void TweenManager::AddInterval(Tween sequence, float seconds) {
    if (Slot* owner = EditableSequence(sequence)) owner->length += std::max(seconds, 0.0f);
}

// Parts are linked in order of addition, not by insertTime, so when two of them set the same value
// in one forward move, the one added later wins.
void TweenManager::Link(std::uint32_t sequence, std::uint32_t part, double at) {
    Slot& owner = At(sequence);
    Slot& added = At(part);
    added.parent = sequence;
    added.insertTime = at;
    added.previousSibling = owner.lastChild;
    added.nextSibling = kNone;
    if (owner.lastChild != kNone)
        At(owner.lastChild).nextSibling = part;
    else
        owner.firstChild = part;
    owner.lastChild = part;
}

}  // namespace engine
