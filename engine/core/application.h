#pragma once
// The application: pause, focus, quit and low-memory events, screen and device settings, and
// delivery of native text messages to a scene object by its name.
#include <functional>
#include <string>

#include "engine/math/math.h"

namespace engine {

class Application {
 public:
  static constexpr int kNeverSleep = -1;
  static constexpr int kSystemSetting = -2;

  // Ends the run after the current frame.
  static void Quit();
  static bool quitRequested();

  // Raise the events: behaviours get OnApplicationPause / OnApplicationFocus / OnApplicationQuit,
  // then the registered handlers run.
  static void SetPaused(bool paused);
  static bool isPaused();
  static void SetFocused(bool focused);
  static bool isFocused();
  static void RaiseLowMemory();
  static void NotifyQuitting();  // frame loop, once, when the run ends

  using Handler = std::function<void()>;
  using BoolHandler = std::function<void(bool)>;
  static int AddLowMemoryHandler(Handler h);
  static int AddPauseHandler(BoolHandler h);
  static int AddQuitHandler(Handler h);
  static void RemoveHandler(int id);

  static int screenWidth();
  static int screenHeight();
  static void SetScreenSize(int w, int h);  // default 1334x750; resets the safe area
  static Rect safeArea();
  static void SetSafeArea(Rect r);
  static int sleepTimeout();
  static void SetSleepTimeout(int v);
  static int antiAliasing();  // multisample count, 0 = off
  static void SetAntiAliasing(int samples);
  static std::string platform();  // "LinuxPlayer"
  static bool isHeadless();
  static void SetHeadless(bool h);

  // Calls `method` with `message` on the components of the active scene object named
  // `objectName`; logs and returns false when there is no such object or method.
  static bool SendNativeMessage(const std::string& objectName, const std::string& method,
                                const std::string& message);

  static void Reset();  // tests
};

}  // namespace engine
