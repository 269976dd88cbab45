/*
 * Keeps the engine's clocks. BeginFrame reads the steady clock once a frame, settles on one step
 * from it and derives both deltas and both running totals from that step, so the getters agree
 * with each other until the next frame. realtimeSinceStartup reads the clock itself, so it moves
 * on within a frame and ignores the scale.
 */
#include "engine/core/time.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace engine {
namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point gStart = Clock::now();
Clock::time_point gLastFrame = gStart;
std::atomic<double> gTime{0};
std::atomic<long> gFrame{0};
double gUnscaledTime = 0;
float gDelta = 0, gUnscaledDelta = 0, gScale = 1;
int gTargetFps = 0;
double gFixedStep = 0;
ThreadPriority gPriority = ThreadPriority::BelowNormal;
bool gFirstFrame = true;
}  // namespace

double Time::time() { return gTime.load(std::memory_order_relaxed); }
float Time::deltaTime() { return gDelta; }
float Time::unscaledDeltaTime() { return gUnscaledDelta; }
double Time::unscaledTime() { return gUnscaledTime; }
double Time::realtimeSinceStartup() {
  return std::chrono::duration<double>(Clock::now() - gStart).count();
}
long Time::frameCount() { return gFrame.load(std::memory_order_relaxed); }
float Time::timeScale() { return gScale; }
// A NaN scale also ends as 0, because it fails the comparison inside std::max.
void Time::SetTimeScale(float s) { gScale = std::max(0.0f, s); }
int Time::targetFrameRate() { return gTargetFps; }
void Time::SetTargetFrameRate(int fps) { gTargetFps = fps; }
double Time::fixedStep() { return gFixedStep; }
void Time::SetFixedStep(double s) { gFixedStep = s > 0 ? s : 0; }
ThreadPriority Time::backgroundLoadingPriority() { return gPriority; }
void Time::SetBackgroundLoadingPriority(ThreadPriority p) { gPriority = p; }

void Time::BeginFrame() {
  auto now = Clock::now();
  double dt;
  if (gFirstFrame) {
    dt = 0;  // frame 0 starts the clocks
    gFirstFrame = false;
  } else {
    gFrame.fetch_add(1, std::memory_order_relaxed);
    if (gFixedStep > 0)
      dt = gFixedStep;
    else  // a long stall (debugger, disk) must not make game time jump by more than 1/3 s
      dt = std::min(std::chrono::duration<double>(now - gLastFrame).count(), 1.0 / 3.0);
  }
  // Updated under a fixed step too, so that going back to real time measures one frame and not the
  // whole fixed run.
  gLastFrame = now;
  gUnscaledDelta = static_cast<float>(dt);
  // Without a fixed step and at scale 0.5, a 2 s stall gives 1/3 s unscaled and 1/6 s here.
  gDelta = static_cast<float>(dt * gScale);
  gUnscaledTime += dt;
  gTime.store(gTime.load(std::memory_order_relaxed) + dt * gScale, std::memory_order_relaxed);
}

// Clears the fixed step as well, so a test has to set its own after this call.
void Time::Reset() {
  gStart = gLastFrame = Clock::now();
  gTime = 0;
  gFrame = 0;
  gUnscaledTime = 0;
  gDelta = gUnscaledDelta = 0;
  gScale = 1;
  gTargetFps = 0;
  gFixedStep = 0;
  gPriority = ThreadPriority::BelowNormal;
  gFirstFrame = true;
}

}  // namespace engine
