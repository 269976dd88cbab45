#pragma once
// The edit-and-run loop: while it lives, the Lua modules of the source tree's script folders are
// watched and each changed one is reloaded into the running game.
#include <memory>

#include "host/script/script_watcher.h"

namespace OrvanClient {

class ScriptReload {
 public:
  // Null, with the reason printed, when the run is not in simulation mode or the source tree's
  // pack rules name no script folder that exists.
  static std::unique_ptr<ScriptReload> Start();
  ~ScriptReload();
  ScriptReload(const ScriptReload&) = delete;
  ScriptReload& operator=(const ScriptReload&) = delete;

  // Reloads every module changed since the last look.
  void ReloadChanged();

 private:
  explicit ScriptReload(std::vector<std::string> folders);
  ScriptWatcher watcher_;
  int hook_ = 0;
};

}  // namespace OrvanClient
