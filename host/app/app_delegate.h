#pragma once
// The application delegate: receives every engine event from the entry component, runs the boot
// states and forwards application events to the scripts.
#include "host/core/singleton.h"

namespace OrvanClient {

class AppDelegate : public Singleton<AppDelegate> {
 public:
  static AppDelegate& GetInstance() { return Instance(); }

  void Start();
  void Update();
  void OnPause(bool pauseStatus);
  void OnFocus(bool hasFocus);
  void OnQuit();
  void Destroy();

 private:
  void InitGameState();
  void OnAppMemory();
  int mLowMemoryHandler = 0;
};

}  // namespace OrvanClient
