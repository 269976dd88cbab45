#pragma once
// Navigation sources (".navsource" files in the content tree) baked into navigation data
// (".navmesh", Detour's tile cache, which obstacles carve at run time) at build time. docs/formats.md describes the source form.
#include <string>
#include <string_view>

namespace orvan_pack {

inline constexpr std::string_view kNavSourceExt = ".navsource";

// The asset path a source becomes: the same path with ".navmesh" for ".navsource".
std::string BakedNavAssetPath(const std::string& sourceAssetPath);
// The baked bytes; empty with `error` set when the source is malformed or nothing is walkable.
std::string BakeNavSource(std::string_view json, std::string& error);

}  // namespace orvan_pack
