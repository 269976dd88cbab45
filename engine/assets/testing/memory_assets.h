#pragma once
// Test helper: asset files held in memory and a resolver over them that loads each path once
// through the real loaders and keeps it, as the bundle package does.
#include <map>
#include <memory>
#include <string>

#include "engine/assets/asset_loader.h"
#include "engine/core/log.h"
#include "engine/core/reflection.h"

namespace engine::testing {

class MemoryAssets {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::shared_ptr<Object>> loaded;
  int loads = 0;

  AssetResolver resolver() {
    return [this](const std::string& path, const TypeInfo* wanted) -> std::shared_ptr<Object> {
      // by path alone, as the package does: the first load decides the kind
      if (auto it = loaded.find(path); it != loaded.end()) return it->second;
      return Load(path, wanted);
    };
  }

  std::shared_ptr<Object> Load(const std::string& path, const TypeInfo* wanted = nullptr, std::string* error = nullptr) {
    auto f = files.find(path);
    if (f == files.end()) return nullptr;
    ++loads;
    std::string err;
    auto obj = LoadAssetObject(path, f->second, wanted, resolver(), &err);
    if (error) *error = err;
    if (!obj)
      Log::Error("cannot load " + path + ": " + err);
    else
      loaded[path] = obj;
    return obj;
  }
};

}  // namespace engine::testing
