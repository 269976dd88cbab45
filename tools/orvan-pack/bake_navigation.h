#pragma once
// Navigation sources (".navsource" files in the content tree) baked into navigation data
// (".navmesh", Detour's tile cache, which obstacles carve at run time) at build time. docs/formats.md describes the source form.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvan_pack {

inline constexpr std::string_view kNavSourceExt = ".navsource";

// The asset path a source becomes: the same path with ".navmesh" for ".navsource".
std::string BakedNavAssetPath(const std::string& sourceAssetPath);
// The bytes of a content-tree asset by its path ("Assets/AssetPackage/..."); nullopt when the tree
// has no such file.
using TreeReader = std::function<std::optional<std::string>(const std::string& assetPath)>;
// The baked bytes; empty with `error` set when the source is malformed, a mesh it names cannot be
// read, or nothing is walkable. Meshes the source names are read through `readTree`.
std::string BakeNavSource(std::string_view json, std::string& error, const TreeReader& readTree = {});

}  // namespace orvan_pack
