// The navigation data asset kind: baked Detour data, checked on the parse stage (headers, versions,
// every tile's counts and indices against its bytes) and kept as bytes for the navigation mesh.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/assets/asset_kinds.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"

namespace engine {
namespace {

uint32_t U32(std::string_view b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;  // little-endian host (x86-64, arm64)
}

// The fields of the data object, read before there is one.
struct NavInfo {
  std::string bytes;
  bool tiled = false;
  int tileCount = 0;
  int version = 0;
};

std::optional<NavInfo> CheckNavData(const LoadRequest& r) {
  // Detour's own layouts: a tile set ("MSET" header, parameters, then tiles each with a header of
  // tile reference and size) or a single tile ("DNAV" header). Both store the magic as a
  // little-endian integer, so the bytes read backwards.
  constexpr uint32_t kSetMagic = 'M' << 24 | 'S' << 16 | 'E' << 8 | 'T';
  constexpr uint32_t kTileMagic = 'D' << 24 | 'N' << 16 | 'A' << 8 | 'V';
  constexpr int kSetVersion = 1;
  constexpr size_t kSetHeader = 12 + 28, kTileHeader = 8;
  std::string_view b = r.bytes;
  NavInfo info;
  NavInfo* nav = &info;
  if (b.size() >= 8 && U32(b, 0) == kSetMagic) {
    if (b.size() < kSetHeader) {
      r.error = "navigation tile set header is cut short";
      return std::nullopt;
    }
    nav->version = static_cast<int>(U32(b, 4));
    if (nav->version != kSetVersion) {
      r.error = "navigation tile set version " + std::to_string(nav->version) + " (expected 1)";
      return std::nullopt;
    }
    int32_t tiles = static_cast<int32_t>(U32(b, 8));
    if (tiles < 0) {
      r.error = "negative navigation tile count";
      return std::nullopt;
    }
    size_t at = kSetHeader;
    for (int32_t i = 0; i < tiles; ++i) {
      if (at + kTileHeader > b.size()) {
        r.error = "navigation tile " + std::to_string(i) + " is missing";
        return std::nullopt;
      }
      uint32_t ref = U32(b, at);
      int32_t size = static_cast<int32_t>(U32(b, at + 4));
      at += kTileHeader;
      if (!ref || size <= 0) break;  // the baking tool stops at the first empty tile
      std::string damage = at + static_cast<size_t>(size) > b.size() ? "cut short"
                                                                       : CheckNavTile(b.substr(at, static_cast<size_t>(size)));
      if (!damage.empty()) {
        r.error = "navigation tile " + std::to_string(i) + " is damaged: " + damage;
        return std::nullopt;
      }
      at += static_cast<size_t>(size);
      ++nav->tileCount;
    }
    nav->tiled = true;
  } else if (b.size() >= 8 && U32(b, 0) == kTileMagic) {
    nav->version = static_cast<int>(U32(b, 4));
    if (std::string damage = CheckNavTile(b); !damage.empty()) {
      r.error = "navigation " + damage;
      return std::nullopt;
    }
    nav->tileCount = 1;
  } else {
    r.error = "not baked navigation data (no tile set or tile header)";
    return std::nullopt;
  }
  nav->bytes.assign(b.data(), b.size());
  return info;
}

std::shared_ptr<Object> MakeNavData(NavInfo& info, const LoadRequest& r) {
  auto nav = std::make_shared<NavMeshData>();
  nav->bytes = std::move(info.bytes);
  nav->tiled = info.tiled;
  nav->tileCount = info.tileCount;
  nav->version = info.version;
  nav->SetName(AssetStem(r.path));
  return nav;
}

const AssetKindRegistration kNavData(TwoStageAssetKind<NavInfo>("navigation data", {".navmesh"}, CheckNavData, MakeNavData));

}  // namespace
}  // namespace engine
