// pack_rules.json comes with a content source tree that may not be ours: Parse must refuse any
// bytes cleanly, and every path it accepts must stay inside the tree.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/assets/pack_rules.h"

namespace {

// Independent of the parser's own check: relative, and still inside after normalising.
void RequireInsideTree(const std::string& path) {
  const std::filesystem::path p(path);
  const std::filesystem::path normal = p.lexically_normal();
  if (path.empty() || p.is_absolute() || p.has_root_name() || normal.empty() || *normal.begin() == ".." ||
      normal != p)
    __builtin_trap();
}

void RequireAsset(const std::string& path) {
  RequireInsideTree(path);
  if (path.rfind(engine::kAssetRoot, 0) != 0) __builtin_trap();
  engine::BundleNameOf(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto rules = engine::PackRules::Parse(json, &error);
  if (!rules) return 0;
  RequireInsideTree(rules->data);
  for (const auto& rule : rules->bundles) RequireAsset(rule.path);
  for (const auto& rule : rules->scripts) {
    RequireInsideTree(rule.source);
    RequireAsset(rule.asset);
    RequireAsset(rule.bundle);
  }
  rules->ScriptAssetPaths();
  return 0;
}
