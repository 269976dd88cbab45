#pragma once
// The edit-and-run loop: while it lives, the source tree of a simulation-mode run is watched; each
// changed Lua module of its script folders is reloaded into the running game, and each changed
// file of a loaded asset (pictures, layouts, materials ...) is read again.
#include <memory>

#include "engine/core/file_watcher.h"

namespace OrvanClient {

class SourceWatch {
 public:
  // Null, with the reason printed, when the run is not in simulation mode or the source tree's
  // pack rules name no script folder that exists.
  static std::unique_ptr<SourceWatch> Start();
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Reloads every module and loaded asset changed since the last look.
  void ReloadChanged();

 private:
  SourceWatch(std::vector<std::string> scriptFolders, std::vector<std::string> assetFolders);
  engine::FileWatcher scripts_, assets_;
  int hook_ = 0;
};

}  // namespace OrvanClient
