#include "engine/core/engine_loop.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/timed_calls.h"

namespace engine {
namespace {
struct Hook {
  FramePhase phase;
  // Shared so the frame runs the registered callable itself: a hook that keeps state between
  // frames (a throttle, a once-only flag) must not run on a fresh copy each time.
  std::shared_ptr<std::function<void()>> fn;
};
std::map<int, Hook> gHooks;
int gNextHook = 1;
int gRenderInterval = 1;
long gRendered = 0;

void RunHooks(FramePhase phase) {
  // A list taken first, as hooks may add or remove hooks while they run; one removed by an
  // earlier hook of the phase does not run.
  std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> fns;
  for (auto& [id, h] : gHooks)
    if (h.phase == phase) fns.emplace_back(id, h.fn);
  for (auto& [id, fn] : fns) {
    if (!gHooks.count(id)) continue;
    try {
      (*fn)();
    } catch (const std::exception& ex) {
      Log::Error(std::string("frame hook failed: ") + ex.what());
    }
  }
}
}  // namespace

int EngineLoop::AddHook(FramePhase phase, std::function<void()> fn) {
  int id = gNextHook++;
  gHooks[id] = {phase, std::make_shared<std::function<void()>>(std::move(fn))};
  return id;
}

void EngineLoop::RemoveHook(int id) { gHooks.erase(id); }

bool EngineLoop::HasHook(int id) { return gHooks.count(id) != 0; }

void EngineLoop::RunFrame() {
  Time::BeginFrame();
  RunHooks(FramePhase::Input);
  RunHooks(FramePhase::UIEvents);  // after input, so the event system reads this frame's events
  MainThreadQueue::RunPending();
  RunHooks(FramePhase::Completions);
  SceneManager::RunUpdate();
  RunHooks(FramePhase::Update);
  RoutineScheduler::RunFramePhase();
  TimedCalls::RunFramePhase();
  SceneManager::RunLateUpdate();
  RunHooks(FramePhase::LateUpdate);
  RunHooks(FramePhase::CanvasRebuild);
  if (Time::frameCount() % gRenderInterval == 0) {
    RunHooks(FramePhase::Render);
    ++gRendered;
  }
  RoutineScheduler::RunEndOfFramePhase();
  RunHooks(FramePhase::EndOfFrame);
  Object::FlushDestroyed();
}

long EngineLoop::Run(const RunLimits& limits) {
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  auto next = Clock::now();
  while (!Application::quitRequested()) {
    if (limits.maxFrames >= 0 && frames >= limits.maxFrames) break;
    if (limits.maxSeconds >= 0 && Time::time() >= limits.maxSeconds - 1e-9) break;
    if (limits.stopWhen && limits.stopWhen()) break;
    RunFrame();
    ++frames;
    int fps = Time::targetFrameRate();
    if (fps > 0 && Time::fixedStep() <= 0) {
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
      auto now = Clock::now();
      if (next > now)
        std::this_thread::sleep_until(next);
      else
        next = now;  // behind: do not try to catch up with a burst of frames
    }
  }
  Application::NotifyQuitting();
  return frames;
}

void EngineLoop::SetRenderInterval(int n) { gRenderInterval = n < 1 ? 1 : n; }
int EngineLoop::renderInterval() { return gRenderInterval; }
long EngineLoop::renderedFrames() { return gRendered; }

void EngineLoop::Shutdown() {
  SceneManager::DestroyAll();
  RoutineScheduler::Clear();
  TimedCalls::Clear();
  Object::FlushDestroyed();
}

void EngineLoop::Reset() {
  Shutdown();
  MainThreadQueue::Clear();
  gHooks.clear();
  gRenderInterval = 1;
  gRendered = 0;
  Time::Reset();
  Application::Reset();
}

}  // namespace engine
