#pragma once
// Test helper: asset files held in memory and a resolver over them that loads each path once
// through the real loaders and keeps it, as the bundle package does.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "engine/assets/asset_loader.h"
#include "engine/core/log.h"
#include "engine/core/reflection.h"

namespace engine::testing {

// PNG bytes of a w x h RGBA image given top row first, as image files store it.
inline std::string PngBytes(int w, int h, const std::vector<unsigned char>& rgba) {
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); }, &out,
      w, h, 4, rgba.data(), w * 4);
  return out;
}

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
