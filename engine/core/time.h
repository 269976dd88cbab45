#pragma once
// Frame and game time. Written only by the frame loop (main thread); the readers used by log
// stamps from other threads are atomic.
#include <cstdint>

namespace engine {

enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

class Time {
 public:
  static double time();                   // game time since start, scaled
  static float deltaTime();               // duration of the last frame, scaled
  static float unscaledDeltaTime();
  static double unscaledTime();           // unscaled game time since start
  static double realtimeSinceStartup();   // wall clock since the process started the engine
  static long frameCount();
  static float timeScale();
  static void SetTimeScale(float scale);  // negative values are clamped to 0

  // 0 = no limit. The run loop sleeps to honour it unless a fixed step is set.
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);

  // When > 0 every frame advances game time by exactly this many (unscaled) seconds.
  static double fixedStep();
  static void SetFixedStep(double seconds);

  // Background loading priority: stored for the loaders that honour it.
  static ThreadPriority backgroundLoadingPriority();
  static void SetBackgroundLoadingPriority(ThreadPriority p);

  // Frame loop only: begins a frame, measuring the real elapsed time (or the fixed step).
  static void BeginFrame();
  // Tests: back to the state of a fresh start.
  static void Reset();
};

}  // namespace engine
