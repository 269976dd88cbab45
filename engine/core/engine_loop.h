#pragma once
// The frame loop. One frame, in order: time -> input -> UI events -> queued completions ->
// Update -> routines -> timed calls -> LateUpdate -> canvas rebuild -> render (every
// renderInterval-th frame) -> end-of-frame routines -> deferred destruction.
// Modules that come with their own per-frame work (input, UI, network, rendering) add hooks.
#include <functional>
#include <string>

namespace engine {

enum class FramePhase { Input, UIEvents, Completions, Update, LateUpdate, CanvasRebuild, Render, EndOfFrame };

class EngineLoop {
 public:
  static int AddHook(FramePhase phase, std::function<void()> fn);
  static void RemoveHook(int id);
  // Whether the hook is still there (a reset drops every hook).
  static bool HasHook(int id);

  static void RunFrame();

  struct RunLimits {
    long maxFrames = -1;      // stop after this many frames (-1: none)
    double maxSeconds = -1;   // stop once game time reaches this (-1: none)
    std::function<bool()> stopWhen;  // checked before each frame; true stops the run
  };
  // Runs frames until Application::Quit() or a limit; honours Time::targetFrameRate() unless a
  // fixed step is set. Raises the quit events at the end. Returns the number of frames run.
  static long Run(const RunLimits& limits);

  // Only every n-th frame is rendered (1 = every frame); logic runs every frame.
  static void SetRenderInterval(int n);
  static int renderInterval();
  static long renderedFrames();

  // Destroys every object and clears the schedulers (end of the run, tests).
  static void Shutdown();
  static void Reset();  // tests: Shutdown, then fresh time and application state
};

}  // namespace engine
