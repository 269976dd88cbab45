/*
 * Checks baked tile cache layers and turns them into a live tile cache and navigation mesh.
 * CheckCacheLayer vets the header and compressed cells of one layer; LoadTileCache runs no such
 * check itself and relies on its caller having done so. Loading first hands every layer to the
 * cache, then builds each into a mesh tile. The cache is given the function-local statics behind
 * BuildAlloc, LayerCompressor and PolygonAreas, so all loaded caches share these three objects.
 */
#include "engine/nav/nav_tile_cache.h"

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

namespace engine::nav_detail {
namespace {

struct ZlibCompressor : dtTileCacheCompressor {
  int maxCompressedSize(const int bufferSize) override { return static_cast<int>(compressBound(static_cast<uLong>(bufferSize))); }
  dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                    const int maxCompressedSize, int* compressedSize) override {
    // zlib reads n as the room in the output buffer and overwrites it with the bytes produced. A
    // buffer that is too small gives an error, which becomes DT_FAILURE with *compressedSize left
    // untouched.
    uLongf n = static_cast<uLongf>(maxCompressedSize);
    if (compress2(compressed, &n, buffer, static_cast<uLong>(bufferSize), 6) != Z_OK) return DT_FAILURE;
    *compressedSize = static_cast<int>(n);
    return DT_SUCCESS;
  }
  dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                      const int maxBufferSize, int* bufferSize) override {
    uLongf n = static_cast<uLongf>(maxBufferSize);
    if (uncompress(buffer, &n, compressed, static_cast<uLong>(compressedSize)) != Z_OK) return DT_FAILURE;
    *bufferSize = static_cast<int>(n);
    return DT_SUCCESS;
  }
};

struct Areas : dtTileCacheMeshProcess {
  void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override {
    for (int i = 0; i < params->polyCount; ++i) {
      // The remap must come before the flag is worked out: the walkable area is 63, which on its
      // own would get no flag. Remapped to 0 it gets flag 1, while area 3 gets 1 << 3 = 8. Areas
      // of 16 and up do not fit the 16 flag bits and get 0, which matches no area mask.
      if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) polyAreas[i] = 0;
      polyFlags[i] = polyAreas[i] < 16 ? static_cast<unsigned short>(1u << polyAreas[i]) : 0;
    }
  }
};

// A point within kFarthest of the origin on every axis (not a number is not).
bool Near(const float* v) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(v[i]) <= kFarthest)) return false;
  return true;
}

}  // namespace

dtTileCacheCompressor& LayerCompressor() {
  static ZlibCompressor c;
  return c;
}

dtTileCacheMeshProcess& PolygonAreas() {
  static Areas a;
  return a;
}

dtTileCacheAlloc& BuildAlloc() {
  static dtTileCacheAlloc a;  // Detour's own allocation, freed piece by piece
  return a;
}

std::string CheckCacheLayer(std::string_view b, const dtTileCacheParams& params) {
  // Rounds up to a multiple of 4, where the compressed cells begin: a size of 54 gives (54 + 3) &
  // ~3 = 56.
  const size_t headerSize = (sizeof(dtTileCacheLayerHeader) + 3) & ~size_t(3);
  if (b.size() < headerSize) return "layer header is cut short";
  dtTileCacheLayerHeader h;
  // Copied out because the view's bytes may not be aligned for the struct.
  std::memcpy(&h, b.data(), sizeof h);
  if (h.magic != DT_TILECACHE_MAGIC) return "not a tile cache layer";
  if (h.version != DT_TILECACHE_VERSION)
    return "layer version " + std::to_string(h.version) + " (expected " + std::to_string(DT_TILECACHE_VERSION) + ")";
  // The min and max cells are inclusive, so a maximum equal to the width or height is already
  // outside the layer.
  if (h.width == 0 || h.height == 0 || h.minx > h.maxx || h.miny > h.maxy || h.maxx >= h.width || h.maxy >= h.height ||
      h.tx < 0 || h.ty < 0 || h.tlayer < 0 || h.tlayer > 255 || h.hmin > h.hmax || !Near(h.bmin) || !Near(h.bmax))
    return "layer header out of range";
  // A layer may exceed its tile by a border on each side: the radius in cells, rounded up, plus 3.
  // With radius 0.5 and cell size 0.25 that is 2 + 3 = 5 per side, so a 48-cell tile admits layers
  // up to 58 wide.
  if (h.width > params.width + 2 * (static_cast<int>(std::ceil(params.walkableRadius / params.cs)) + 3) ||
      h.height > params.height + 2 * (static_cast<int>(std::ceil(params.walkableRadius / params.cs)) + 3))
    return "layer larger than its tile";
  // The cells must inflate to exactly heights, areas and connections, one byte each per cell.
  const size_t cells = static_cast<size_t>(h.width) * h.height * 3;
  // The spare byte exposes a stream that is too long. A 4 x 4 layer needs 48 bytes and gets 49: a
  // stream of 49 inflates and fails the count below, and a longer one fails in uncompress.
  std::vector<unsigned char> out(cells + 1);
  uLongf n = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &n, reinterpret_cast<const unsigned char*>(b.data()) + headerSize,
                 static_cast<uLong>(b.size() - headerSize)) != Z_OK)
    return "layer cells do not inflate";
  if (n != cells) return "layer cells inflate to " + std::to_string(n) + " bytes (expected " + std::to_string(cells) + ")";
  return {};
}

LoadedCache LoadTileCache(std::string_view navParams, std::string_view cacheParams,
                          const std::vector<std::string_view>& layers, std::string* error) {
  LoadedCache out;
  // Frees whichever of the two objects exists, so each failing step below can return through it at
  // any stage.
  auto fail = [&](std::string why) {
    *error = std::move(why);
    if (out.cache) dtFreeTileCache(out.cache);
    if (out.mesh) dtFreeNavMesh(out.mesh);
    return LoadedCache{};
  };
  dtNavMeshParams np;
  dtTileCacheParams tp;
  // Both views must hold at least a whole struct; their sizes are not looked at here.
  std::memcpy(&np, navParams.data(), sizeof np);
  std::memcpy(&tp, cacheParams.data(), sizeof tp);
  out.cache = dtAllocTileCache();
  out.mesh = dtAllocNavMesh();
  if (!out.cache || !out.mesh) return fail("out of memory");
  if (dtStatusFailed(out.cache->init(&tp, &BuildAlloc(), &LayerCompressor(), &PolygonAreas())))
    return fail("Detour refused the tile cache parameters");
  if (dtStatusFailed(out.mesh->init(&np))) return fail("Detour refused the tile set parameters");
  std::vector<dtCompressedTileRef> refs;
  refs.reserve(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    // The cache keeps each layer's bytes and frees them with dtFree.
    auto* copy = static_cast<unsigned char*>(dtAlloc(layers[i].size(), DT_ALLOC_PERM));
    if (!copy) return fail("out of memory");
    std::memcpy(copy, layers[i].data(), layers[i].size());
    dtCompressedTileRef ref = 0;
    // The cache takes over the copy only when addTile succeeds. After a failure it is still ours,
    // hence the dtFree before returning.
    if (dtStatusFailed(out.cache->addTile(copy, static_cast<int>(layers[i].size()), DT_COMPRESSEDTILE_FREE_DATA, &ref))) {
      dtFree(copy);
      return fail("Detour refused layer " + std::to_string(i) + " (a second layer at its place, or too many)");
    }
    refs.push_back(ref);
  }
  // refs follows the order of layers, so i names the same input layer in this message as in the
  // one above.
  for (size_t i = 0; i < refs.size(); ++i)
    if (dtStatusFailed(out.cache->buildNavMeshTile(refs[i], out.mesh)))
      return fail("Detour could not build layer " + std::to_string(i) + " into a tile");
  return out;
}

}  // namespace engine::nav_detail
