/*
 * Keeps the application's settings and event handlers in one process-wide state object, which the
 * static methods read and change. Pause, focus and quit record their flag first, then tell the
 * scenes; pause and quit go on to run registered handlers, while low memory goes to handlers
 * alone. Nothing here locks the state.
 */
#include "engine/core/application.h"

#include <map>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace engine {
namespace {
struct AppState {
  bool quit = false, paused = false, focused = true, quitNotified = false, headless = true;
  int width = 1334, height = 750, sleep = Application::kSystemSetting, aa = 0;
  Rect safe{0, 0, 1334, 750};
  // One counter serves the three handler maps, so an id is unique across them and RemoveHandler
  // can erase it from each without knowing its kind.
  int nextId = 1;
  std::map<int, Application::Handler> lowMemory, quitHandlers;
  std::map<int, Application::BoolHandler> pauseHandlers;
};
AppState& S() {
  // Created on first use, so static initializers elsewhere can already call Application.
  static AppState s;
  return s;
}
template <typename M, typename... A>
void RunHandlers(const M& handlers, A... args) {
  // Works on a copy so that a handler may add or remove handlers, itself included, without
  // breaking the loop. Such changes take effect from the next event; a handler removed midway
  // still runs this time.
  auto copy = handlers;
  for (auto& [id, h] : copy) {
    // One handler's exception is logged and the rest still run.
    try {
      h(args...);
    } catch (const std::exception& ex) {
      Log::Error(std::string("application handler failed: ") + ex.what());
    }
  }
}
}  // namespace

void Application::Quit() { S().quit = true; }
bool Application::quitRequested() { return S().quit; }

void Application::SetPaused(bool p) {
  // Stored before the broadcast, so callbacks asking isPaused get the new value. Setting the same
  // value again raises the event again.
  S().paused = p;
  SceneManager::BroadcastApplicationPause(p);
  RunHandlers(S().pauseHandlers, p);
}
bool Application::isPaused() { return S().paused; }

void Application::SetFocused(bool f) {
  S().focused = f;
  SceneManager::BroadcastApplicationFocus(f);
}
bool Application::isFocused() { return S().focused; }

void Application::RaiseLowMemory() { RunHandlers(S().lowMemory); }

void Application::NotifyQuitting() {
  if (S().quitNotified) return;
  // Set before the callbacks run, so one that calls back into NotifyQuitting returns at once.
  S().quitNotified = true;
  SceneManager::BroadcastApplicationQuit();
  RunHandlers(S().quitHandlers);
}

int Application::AddLowMemoryHandler(Handler h) {
  int id = S().nextId++;
  S().lowMemory[id] = std::move(h);
  return id;
}
int Application::AddPauseHandler(BoolHandler h) {
  int id = S().nextId++;
  S().pauseHandlers[id] = std::move(h);
  return id;
}
int Application::AddQuitHandler(Handler h) {
  int id = S().nextId++;
  S().quitHandlers[id] = std::move(h);
  return id;
}
void Application::RemoveHandler(int id) {
  S().lowMemory.erase(id);
  S().pauseHandlers.erase(id);
  S().quitHandlers.erase(id);
}

int Application::screenWidth() { return S().width; }
int Application::screenHeight() { return S().height; }
void Application::SetScreenSize(int w, int h) {
  S().width = w;
  S().height = h;
  // Replaces any custom safe area, so call SetSafeArea after this, not before.
  S().safe = {0, 0, static_cast<float>(w), static_cast<float>(h)};
}
Rect Application::safeArea() { return S().safe; }
void Application::SetSafeArea(Rect r) { S().safe = r; }
int Application::sleepTimeout() { return S().sleep; }
void Application::SetSleepTimeout(int v) { S().sleep = v; }
int Application::antiAliasing() { return S().aa; }
void Application::SetAntiAliasing(int s) { S().aa = s < 0 ? 0 : s; }
std::string Application::platform() { return "LinuxPlayer"; }
bool Application::isHeadless() { return S().headless; }
void Application::SetHeadless(bool h) { S().headless = h; }

bool Application::SendNativeMessage(const std::string& objectName, const std::string& method,
                                    const std::string& message) {
  SceneObject* o = SceneObject::Find(objectName);
  if (!o) {
    Log::Error("SendMessage: no active scene object named " + objectName);
    return false;
  }
  if (!o->SendMessage(method, message)) {
    Log::Error("SendMessage " + method + " has no receiver on " + objectName + "!");
    return false;
  }
  return true;
}

// Drops the handlers too, and ids restart at 1, so an id kept from before may match a newer
// handler.
void Application::Reset() { S() = AppState(); }

}  // namespace engine
