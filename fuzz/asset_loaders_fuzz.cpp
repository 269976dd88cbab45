// Bundles arrive from the download server, so every asset loader reads outside bytes. The first
// input byte picks the kind (asset_kinds.h: an extension and, for images, the wanted type); the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/asset_loader.h"
#include "fuzz/asset_kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& kind = orvan_fuzz::kAssetKinds[data[0] % orvan_fuzz::kAssetKindCount];
  const std::string path = std::string("Assets/AssetPackage/fuzz/input") + kind.extension;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // References to other assets resolve to nothing, as when the referred asset is missing.
  const engine::AssetResolver resolve = [](const std::string&, const engine::TypeInfo*) {
    return std::shared_ptr<engine::Object>();
  };
  const engine::TypeInfo* wanted = kind.wanted();
  std::string error;
  const auto obj = engine::LoadAssetObject(path, bytes, wanted, resolve, &error);
  // A loaded object is of the wanted kind; a refusal says why.
  if (obj ? (wanted && !obj->IsA(*wanted)) : error.empty()) __builtin_trap();
  return 0;
}
