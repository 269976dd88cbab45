#include "host/app/source_watch.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "engine/assets/bundle_package.h"
#include "engine/assets/pack_rules.h"
#include "engine/core/engine_loop.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "host/script/script_manager.h"

namespace OrvanClient {

namespace fs = std::filesystem;

std::unique_ptr<SourceWatch> SourceWatch::Start() {
  auto& bundles = engine::BundlePackage::Current();
  if (!bundles.simulationMode() || bundles.sourceRoot().empty()) {
    std::cerr << "orvan: --watch needs --source: it reloads the scripts of a source tree\n";
    return nullptr;
  }
  const std::string& root = bundles.sourceRoot();
  std::string err;
  auto rules = engine::PackRules::Load(engine::Paths::Join(root, engine::kPackRulesFile), &err);
  if (!rules) {
    std::cerr << "orvan: --watch: " << err << "\n";
    return nullptr;
  }
  std::vector<std::string> folders;
  std::error_code ec;
  for (const auto& s : rules->scripts) {
    std::string folder = engine::Paths::Join(root, s.source);
    if (fs::is_directory(folder, ec)) folders.push_back(folder);
  }
  if (folders.empty()) {
    std::cerr << "orvan: --watch: the pack rules of " << root << " name no script folder that exists\n";
    return nullptr;
  }
  engine::Log::Info("orvan: watching the scripts and assets of " + root + " for changes");
  // Asset files of the tree and of the trees it includes, by asset path.
  std::vector<std::string> assetFolders;
  for (const auto& r : rules->AssetRoots(root)) assetFolders.push_back(engine::Paths::Join(r, engine::kAssetRoot));
  return std::unique_ptr<SourceWatch>(new SourceWatch(std::move(folders), std::move(assetFolders)));
}

SourceWatch::SourceWatch(std::vector<std::string> scriptFolders, std::vector<std::string> assetFolders)
    : scripts_(std::move(scriptFolders), engine::LuaModuleOf),
      assets_(std::move(assetFolders), [](const std::string& rel) { return std::string(engine::kAssetRoot) + rel; }) {
  // At the start of the frame, so the new code runs in the same frame's Update. Five looks a
  // second: a folder walk every frame would cost more than the edit loop needs.
  hook_ = engine::EngineLoop::AddHook(engine::FramePhase::Input, [this, next = std::chrono::steady_clock::now()]() mutable {
    auto now = std::chrono::steady_clock::now();
    if (now < next) return;
    next = now + std::chrono::milliseconds(200);
    ReloadChanged();
  });
}

SourceWatch::~SourceWatch() { engine::EngineLoop::RemoveHook(hook_); }

void SourceWatch::ReloadChanged() {
  for (const auto& change : scripts_.Poll()) {
    std::string err;
    auto code = engine::ReadWholeFile(change.path, &err);
    if (!code) {
      // Deleted or unreadable mid-save: the running module stays; the next save is picked up.
      engine::Log::Warning("orvan: cannot read the changed script " + change.path + ": " + err);
      continue;
    }
    ScriptManager::GetInstance().ReloadModule(change.key, *code, change.path);
  }
  auto& bundles = engine::BundlePackage::Current();
  for (const auto& change : assets_.Poll()) {
    // A changed picture of an atlas changes the atlas's pages and descriptor too.
    for (const std::string& path : bundles.SourceFileChanged(change.key)) {
      // What nothing holds loads fresh when it is first asked for.
      if (!bundles.IsLoaded(path)) continue;
      std::string why;
      if (bundles.ReloadAsset(path, &why))
        engine::Log::Info("orvan: reloaded " + path);
      else
        engine::Log::Warning("orvan: " + path + " changed but was not reloaded, the old one stays: " + why);
    }
  }
}

}  // namespace OrvanClient
