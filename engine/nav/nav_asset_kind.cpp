// The navigation data asset kind: baked Detour data, checked on the parse stage (headers, versions,
// every tile's counts and indices against its bytes) and kept as bytes for the navigation mesh.
#include <string>

#include "engine/assets/asset_kinds.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"

namespace engine {
namespace {

// The fields of the data object, read before there is one.
struct NavInfo {
  std::string bytes;
  bool tiled = false;
  bool carvable = false;
  int tileCount = 0;
  int version = 0;
};

std::optional<NavInfo> CheckNavData(const LoadRequest& r) {
  std::optional<NavLayout> layout = ReadNavLayout(r.bytes, &r.error);
  if (!layout) return std::nullopt;
  NavInfo info;
  info.tiled = layout->tiled;
  info.carvable = layout->tileCache;
  info.version = layout->version;
  info.tileCount = static_cast<int>(layout->tiles.size());
  info.bytes.assign(r.bytes.data(), r.bytes.size());
  return info;
}

std::shared_ptr<Object> MakeNavData(NavInfo& info, const LoadRequest& r) {
  auto nav = std::make_shared<NavMeshData>();
  nav->bytes = std::move(info.bytes);
  nav->tiled = info.tiled;
  nav->carvable = info.carvable;
  nav->tileCount = info.tileCount;
  nav->version = info.version;
  nav->SetName(AssetStem(r.path));
  return nav;
}

const AssetKindRegistration kNavData(TwoStageAssetKind<NavInfo>("navigation data", {".navmesh"}, CheckNavData, MakeNavData));

}  // namespace
}  // namespace engine
