#pragma once
// What baking and loading carvable navigation data share. The data is Detour's tile cache: per
// tile, the walkable heightfield layers, each compressed (zlib); at load every layer is built into
// a navigation tile, and obstacles mark their cells unwalkable in the layers they touch, whose
// tiles are built again.
//
// Layout ("NAVC"): the 4 magic bytes, version (int32, 1), the navigation mesh parameters
// (dtNavMeshParams), the tile cache parameters (dtTileCacheParams), the layer count (int32), then
// each layer as its size (int32) and the compressed layer (dtTileCacheLayerHeader, then the zlib
// stream of its heights, areas and connections).
#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include <string>
#include <string_view>
#include <vector>

namespace engine::nav_detail {

inline constexpr char kCacheMagic[4] = {'N', 'A', 'V', 'C'};
inline constexpr int kCacheVersion = 1;
inline constexpr size_t kCacheHeader = 8 + sizeof(dtNavMeshParams) + sizeof(dtTileCacheParams) + 4;
// How far from the origin (metres, on every axis) baked data may reach; beyond it Detour's squared
// distances leave float's range and its nearest-point search finds no edge to stand on.
inline constexpr float kFarthest = 1e6f;
// Obstacles one loaded data instance takes; more are left uncarved with an error in the log.
inline constexpr int kMaxObstacles = 1024;

dtTileCacheCompressor& LayerCompressor();
// Gives built polygons the bake's area 0 and the flag 1 << area that area masks test.
dtTileCacheMeshProcess& PolygonAreas();
dtTileCacheAlloc& BuildAlloc();

// Empty when the bytes are one sound compressed layer for these parameters (headers, sizes, the
// stream inflating to exactly the layer's cells); otherwise what is wrong.
std::string CheckCacheLayer(std::string_view layer, const dtTileCacheParams& params);

// The tile cache and navigation mesh of checked data; both null with *error set when Detour
// refuses it. The caller frees them with dtFreeTileCache and dtFreeNavMesh.
struct LoadedCache {
  dtTileCache* cache = nullptr;
  dtNavMesh* mesh = nullptr;
};
LoadedCache LoadTileCache(std::string_view navParams, std::string_view cacheParams,
                          const std::vector<std::string_view>& layers, std::string* error);

}  // namespace engine::nav_detail
