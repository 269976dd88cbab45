#pragma once
// Shared by the asset manager's tests: a bundle package installed with a fresh manager and
// configuration for the length of a test, and the preload list set the way a run sets it.
#include <fstream>
#include <memory>
#include <string>

#include "engine/assets/bundle_package.h"
#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "host/assets/depot_manager.h"
#include "host/platform/game_config.h"

namespace OrvanClient {

class DepotTestScope {
 public:
  // Installs `package` (kept by the package slot) and starts from no manager and no configuration.
  template <typename P>
  P* Install(std::unique_ptr<P> package) {
    P* raw = package.get();
    engine::BundlePackage::Install(std::move(package));
    DepotManager::DestroyInstance();
    GameConfig::Reset();
    return raw;
  }
  ~DepotTestScope() {
    DepotManager::DestroyInstance();
    GameConfig::Reset();
    engine::BundlePackage::Install(nullptr);
  }

  // The preload list comes from the packaged configuration's "PreloadAssets" (a JSON array).
  void SetPreload(const std::string& jsonArray) {
    std::ofstream(dataDir_ / "config.game") << "{\"PreloadAssets\": " << jsonArray << "}";
    const std::string before = engine::Paths::DataDir();
    engine::Paths::SetDataDir(dataDir_.path().string());
    GameConfig::Init();
    engine::Paths::SetDataDir(before);
  }

 private:
  engine::ScopedTempDir dataDir_{"orvan-depot-data"};
};

}  // namespace OrvanClient
