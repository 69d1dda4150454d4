#pragma once

#include <cstdint>

namespace engine {

/// Frame time, read by everything during a frame. The engine advances it once at the start
/// of each frame from the real time its backend measured (a fixed 1/60 s when headless).
class Time {
public:
    /// Scaled seconds of this frame: the real frame time, capped, times the time scale.
    static float DeltaTime() { return deltaTime_; }
    /// Real seconds of this frame, capped like DeltaTime but not scaled, so real-time
    /// animations do not leap over a stall.
    static float UnscaledDeltaTime() { return unscaledDeltaTime_; }
    /// Scaled seconds since the engine started.
    static double ScaledTime() { return scaledTime_; }
    /// Real seconds since the engine started, as the clock measured them: not capped, so it
    /// runs ahead of the sum of UnscaledDeltaTime after a stall. Real-time waits follow it.
    static double UnscaledTime() { return unscaledTime_; }
    /// This frame's length exactly as the backend measured it: not capped, not scaled. A
    /// recording keeps it so that a replay gives the run's very frames back.
    static double FrameSeconds() { return frameSeconds_; }
    static float TimeScale() { return timeScale_; }
    /// A negative scale is treated as 0: time never runs backwards.
    static void SetTimeScale(float scale) { timeScale_ = scale > 0.0f ? scale : 0.0f; }
    /// Frames begun since the engine started; the first frame is 1.
    static std::uint64_t FrameCount() { return frameCount_; }
    /// Seconds of one physics step.
    static float FixedDeltaTime() { return fixedDeltaTime_; }
    static void SetFixedDeltaTime(float seconds) { fixedDeltaTime_ = seconds; }
    /// The longest frame that counts in full in DeltaTime and UnscaledDeltaTime; a longer one
    /// (a hitch, a debugger stop) counts as this much, so physics, scaled timers and
    /// animations do not leap. UnscaledTime is not capped.
    static float MaximumDeltaTime() { return maximumDeltaTime_; }
    static void SetMaximumDeltaTime(float seconds) { maximumDeltaTime_ = seconds; }

    /// Starts a new frame that took `realSeconds`. Engine only.
    static void BeginFrame(double realSeconds);
    /// Back to the state of a fresh start. Engine only.
    static void Reset();

private:
    static inline float deltaTime_ = 0.0f;
    static inline float unscaledDeltaTime_ = 0.0f;
    static inline double scaledTime_ = 0.0;
    static inline double unscaledTime_ = 0.0;
    static inline double frameSeconds_ = 0.0;
    static inline float timeScale_ = 1.0f;
    static inline std::uint64_t frameCount_ = 0;
    static inline float fixedDeltaTime_ = 1.0f / 60.0f;
    static inline float maximumDeltaTime_ = 1.0f / 3.0f;
};

}  // namespace engine
