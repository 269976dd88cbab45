// The bake follows Recast's single-tile pipeline: rasterise the walkable triangles, filter what the
// agent cannot stand on, build regions, contours and polygons with their height detail, and write
// them as one Detour tile. Every walkable polygon gets area 0 (walkable) and the flag 1 << area,
// which is what area masks test at query time.
#include "engine/nav/nav_bake.h"

#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/nav/nav_tile_cache.h"

namespace engine {
namespace {

// Recast's objects must go back through their own rcFree function, not delete. Taking that
// function as a template argument keeps the deleter stateless, and unique_ptr does not call it for
// null, so a failed allocation needs no special case.
template <typename T, void (*Free)(T*)>
struct RcDeleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using RcPtr = std::unique_ptr<T, RcDeleter<T, Free>>;

// Returns false so that a check can end with return Fail(...). The bakes ignore the result and
// return an empty string instead. With a null error pointer the text is dropped.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The input rules both bakes share; false with *error set when they are broken.
bool CheckInput(std::span<const float> vertices, std::span<const int> triangles, const NavBakeSettings& s,
                std::string* error) {
  // Empty vertices need no test of their own: triangles is known to be non-empty after this line,
  // and with nverts 0 its first index is out of range below.
  if (vertices.size() % 3 || triangles.size() % 3 || triangles.empty())
    return Fail(error, "navigation bake: vertices must come in threes and triangles must be non-empty index triples");
  const int nverts = static_cast<int>(vertices.size() / 3);
  for (int i : triangles)
    if (i < 0 || i >= nverts)
      return Fail(error, "navigation bake: triangle index " + std::to_string(i) + " is out of range (" +
                             std::to_string(nverts) + " vertices)");
  // The bounds, and from them the grid size, are computed from these values, so a NaN or infinity
  // has to stop here.
  for (float v : vertices)
    if (!std::isfinite(v)) return Fail(error, "navigation bake: a vertex is not a finite number");
  // The form !(x > 0) refuses NaN as well as zero and negatives. Config divides by both cell
  // sizes, so they must be above 0 before it runs.
  if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.agentHeight > 0) || s.agentRadius < 0 || s.agentMaxClimb < 0 ||
      !(s.agentMaxSlope > 0 && s.agentMaxSlope < 90))
    return Fail(error, "navigation bake: settings out of range (cell sizes and agent height above 0, radius and climb "
                       "not negative, slope between 0 and 90 degrees)");
  return true;
}

// Turns world units into the cell counts Recast works in. Height and radius round up and climb
// rounds down, so rounding does not let the agent through tighter gaps or up higher steps. The
// defaults give height 2.0 / 0.2 = 10, climb 0.4 / 0.2 = 2 and radius 0.5 / 0.2 = 2.5, hence 3.
// Width, height and bounds are left for the caller to fill in.
rcConfig Config(const NavBakeSettings& s) {
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  // Edges along walls are split at 12 world units, which is 60 cells of 0.2.
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  // Counted in cells: how far a simplified contour may stray from the raw outline.
  cfg.maxSimplificationError = 1.3f;
  // Both areas count cells: isolated regions under 64 cells are dropped, and those under 400 are
  // merged into a neighbour where possible. At cell size 0.2, 64 cells cover 2.56 square units.
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  // Detour's polygons hold at most 6 vertices (DT_VERTS_PER_POLYGON), and dtCreateNavMeshData
  // refuses a larger value.
  cfg.maxVertsPerPoly = 6;
  // World units, unlike the counts above: with default cells, heights are sampled every 1.2 units
  // and may be off by 0.2.
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  return cfg;
}

}  // namespace

// Each Recast stage reads what the one before it built, so their order is fixed. A failing stage
// sets *error and returns out, which stays empty until the finished tile is copied into it; the
// smart pointers free the stages built so far.
std::string BakeNavMesh(std::span<const float> vertices, std::span<const int> triangles, const NavBakeSettings& s,
                        std::string* error) {
  std::string out;
  if (!CheckInput(vertices, triangles, s, error)) return out;
  const int nverts = static_cast<int>(vertices.size() / 3), ntris = static_cast<int>(triangles.size() / 3);
  // Passing false turns Recast's own logging and timers off; failures reach the caller through
  // error.
  rcContext ctx(false);
  rcConfig cfg = Config(s);
  rcCalcBounds(vertices.data(), nverts, cfg.bmin, cfg.bmax);
  // Extents are rounded to the nearest whole cell: 100 units at 0.2 give 500 cells, and an extent
  // below half a cell gives 0.
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // Recast rasterises out of bounds into a grid with no cells, so flat-edged input stops here.
  if (cfg.width <= 0 || cfg.height <= 0) {
    Fail(error, "navigation bake: nothing is walkable for this agent (the triangles cover no ground)");
    return out;
  }
  // At cell size 0.2 this allows 3276.8 units a side. It comes before the height field is created,
  // because that allocates a column for every cell of the grid.
  if (cfg.width > 16384 || cfg.height > 16384) {
    Fail(error, "navigation bake: the level is too large for one tile at this cell size (" + std::to_string(cfg.width) +
                    " x " + std::to_string(cfg.height) + " cells, at most 16384 a side)");
    return out;
  }

  RcPtr<rcHeightfield, rcFreeHeightField> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
    Fail(error, "navigation bake: out of memory for the height field");
    return out;
  }
  // Areas start at 0, which is unwalkable, and marking changes only triangles within the slope
  // limit. Steeper ones are still rasterised, so they block the agent.
  std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, vertices.data(), nverts, triangles.data(), ntris, areas.data());
  if (!rcRasterizeTriangles(&ctx, vertices.data(), nverts, triangles.data(), areas.data(), ntris, *solid,
                            cfg.walkableClimb)) {
    Fail(error, "navigation bake: rasterising failed");
    return out;
  }
  // The order matters: this filter can make spans walkable again, for example a kerb within climb
  // height, so the ledge and headroom filters must run after it to take out what is still unfit.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  RcPtr<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
  // The || chain runs the steps in order and stops at the first failure. Erosion pulls the
  // walkable area in by the agent's radius, so it must come before the distance field, from which
  // the regions are grown. The border is 0 because this tile has no neighbours.
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
      !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
    Fail(error, "navigation bake: building regions failed");
    return out;
  }
  RcPtr<rcContourSet, rcFreeContourSet> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
    Fail(error, "navigation bake: building contours failed");
    return out;
  }
  RcPtr<rcPolyMesh, rcFreePolyMesh> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
    Fail(error, "navigation bake: building polygons failed");
    return out;
  }
  RcPtr<rcPolyMeshDetail, rcFreePolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
  // The compact height field is needed once more here, since the detail mesh takes its heights
  // from it.
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
    Fail(error, "navigation bake: building height detail failed");
    return out;
  }
  // Recast does not treat an empty mesh as a failure. Without this test dtCreateNavMeshData would
  // refuse it, and the caller would only read that writing the tile failed.
  if (pmesh->npolys == 0) {
    Fail(error, "navigation bake: nothing is walkable for this agent");
    return out;
  }
  // Vertex indices are 16-bit and 0xffff marks an unused slot, so Detour refuses this many
  // vertices.
  if (pmesh->nverts >= 0xffff) {
    Fail(error, "navigation bake: too many vertices for one tile (" + std::to_string(pmesh->nverts) + ")");
    return out;
  }
  for (int i = 0; i < pmesh->npolys; ++i) {
    // RC_WALKABLE_AREA is 63, too far to shift a 32-bit value, so it becomes 0 before the flag is
    // made: 1 << 0 = 1. The flag must not be 0, as a query filter accepts only polygons that share
    // a bit with its include flags.
    if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->areas[i] = 0;
    pmesh->flags[i] = static_cast<unsigned short>(1u << pmesh->areas[i]);
  }

  // Fields not set below stay zero, among them the tile's grid position and the off-mesh
  // connection count.
  dtNavMeshCreateParams p{};
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  p.detailMeshes = dmesh->meshes;
  p.detailVerts = dmesh->verts;
  p.detailVertsCount = dmesh->nverts;
  p.detailTris = dmesh->tris;
  p.detailTriCount = dmesh->ntris;
  // Agent sizes go in as world units from the settings, not as the rounded cell counts in cfg.
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.agentMaxClimb;
  // Recast's vertices are cell coordinates relative to bmin; Detour turns them back into world
  // positions with bmin, cs and ch.
  rcVcopy(p.bmin, pmesh->bmin);
  rcVcopy(p.bmax, pmesh->bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  // The tree lets box queries skip most of a tile's polygons; without it Detour tests them one
  // after another.
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) {
    Fail(error, "navigation bake: writing the tile failed");
    return out;
  }
  out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  // Detour allocated the buffer, so it goes back through dtFree once its bytes are copied.
  dtFree(data);
  return out;
}

namespace {

struct LayerSetFree {
  void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};

// Appends the object's memory as it stands, in the machine's byte order. ReadNavLayout takes it
// back out with memcpy, so both sides rely on the same struct layout.
void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
void PutInt(std::string& out, int32_t v) { Put(out, &v, 4); }

}  // namespace

// Recast's layer pipeline, tile by tile: each tile rasterises the triangles over it and a border
// (so that erosion and regions see past its edges), and its heightfield layers are compressed as
// Detour's tile cache keeps them.
std::string BakeNavTileCache(std::span<const float> vertices, std::span<const int> triangles, const NavBakeSettings& s,
                             std::string* error) {
  std::string out;
  if (!CheckInput(vertices, triangles, s, error)) return out;
  const int nverts = static_cast<int>(vertices.size() / 3), ntris = static_cast<int>(triangles.size() / 3);
  rcContext ctx(false);
  rcConfig cfg = Config(s);
  // The level's bounds stay apart from cfg's, which are overwritten for each tile. bmin is also
  // the origin of the tile grid.
  float bmin[3], bmax[3];
  rcCalcBounds(vertices.data(), nverts, bmin, bmax);
  int gw = 0, gh = 0;
  rcCalcGridSize(bmin, bmax, cfg.cs, &gw, &gh);
  if (gw <= 0 || gh <= 0) {
    Fail(error, "navigation bake: nothing is walkable for this agent (the triangles cover no ground)");
    return out;
  }
  const int ts = kNavCacheTileCells;
  // Rounds up, so that a partly filled last tile counts: 65 cells need (65 + 63) / 64 = 2 tiles.
  const int tw = (gw + ts - 1) / ts, th = (gh + ts - 1) / ts;
  if (static_cast<long>(tw) * th > 4096) {
    Fail(error, "navigation bake: the level is too large (" + std::to_string(tw) + " x " + std::to_string(th) +
                    " tiles at this cell size, at most 4096)");
    return out;
  }
  cfg.tileSize = ts;
  // With the default radius of 3 cells the border is 6, and each tile rasterises 64 + 2 * 6 = 76
  // cells a side.
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.height = ts + cfg.borderSize * 2;
  if (cfg.width > 255) {
    // The message gives the widest radius that passes: (255 - 64) / 2 - 3 = 92 cells makes a width
    // of 64 + 2 * 95 = 254, while 93 would make 256.
    Fail(error, "navigation bake: the agent radius is too wide for the cell size (at most " +
                    std::to_string((255 - ts) / 2 - 3) + " cells)");
    return out;
  }

  // Slope is judged once for the whole level; each tile copies the entries of the triangles it
  // takes.
  std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, vertices.data(), nverts, triangles.data(), ntris, areas.data());
  // Each triangle's extent across the ground, to rasterise only what lies over a tile.
  std::vector<float> triBox(static_cast<size_t>(ntris) * 4);
  for (int t = 0; t < ntris; ++t) {
    float* b = &triBox[static_cast<size_t>(t) * 4];
    // The box is min x, min z, max x, max z. It starts inside out, so the first vertex sets all
    // four values.
    b[0] = b[1] = INFINITY;
    b[2] = b[3] = -INFINITY;
    for (int k = 0; k < 3; ++k) {
      const float* v = &vertices[static_cast<size_t>(triangles[static_cast<size_t>(t) * 3 + k]) * 3];
      b[0] = std::min(b[0], v[0]), b[1] = std::min(b[1], v[2]);
      b[2] = std::max(b[2], v[0]), b[3] = std::max(b[3], v[2]);
    }
  }

  std::vector<std::string> layers;
  std::vector<int> tileTris;
  std::vector<unsigned char> tileAreas;
  const float tileWorld = static_cast<float>(ts) * cfg.cs, border = static_cast<float>(cfg.borderSize) * cfg.cs;
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) {
      // Shifting by whole tiles and borders keeps neighbouring grids aligned. With default
      // settings and bmin x = 0, tile 1 spans 12.8 - 1.2 = 11.6 to 25.6 + 1.2 = 26.8. The vertical
      // range is the level's own for every tile.
      cfg.bmin[0] = bmin[0] + static_cast<float>(tx) * tileWorld - border;
      cfg.bmin[1] = bmin[1];
      cfg.bmin[2] = bmin[2] + static_cast<float>(ty) * tileWorld - border;
      cfg.bmax[0] = bmin[0] + static_cast<float>(tx + 1) * tileWorld + border;
      cfg.bmax[1] = bmax[1];
      cfg.bmax[2] = bmin[2] + static_cast<float>(ty + 1) * tileWorld + border;
      tileTris.clear();
      tileAreas.clear();
      for (int t = 0; t < ntris; ++t) {
        const float* b = &triBox[static_cast<size_t>(t) * 4];
        // b[1] and b[3] are z values, so they are compared with index 2 of the tile's bounds.
        // Boxes that merely touch are kept; the rasteriser clips triangles to the grid.
        if (b[0] > cfg.bmax[0] || b[2] < cfg.bmin[0] || b[1] > cfg.bmax[2] || b[3] < cfg.bmin[2]) continue;
        tileTris.insert(tileTris.end(), triangles.begin() + t * 3, triangles.begin() + t * 3 + 3);
        tileAreas.push_back(areas[static_cast<size_t>(t)]);
      }
      // A tile with no triangles simply adds no layers; each layer's header carries its own tile
      // position, so gaps do no harm.
      if (tileAreas.empty()) continue;
      RcPtr<rcHeightfield, rcFreeHeightField> solid(rcAllocHeightfield());
      if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch) ||
          !rcRasterizeTriangles(&ctx, vertices.data(), nverts, tileTris.data(), tileAreas.data(),
                                static_cast<int>(tileAreas.size()), *solid, cfg.walkableClimb)) {
        Fail(error, "navigation bake: rasterising failed");
        return out;
      }
      rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
      rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
      rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
      RcPtr<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
      std::unique_ptr<rcHeightfieldLayerSet, LayerSetFree> lset(rcAllocHeightfieldLayerSet());
      // No regions or contours are built here: the tile cache makes those from the layers when it
      // builds mesh tiles. Splitting into layers separates floors that lie above one another, and
      // passing borderSize cuts the border off again.
      if (!chf || !lset || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
          !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) ||
          !rcBuildHeightfieldLayers(&ctx, *chf, cfg.borderSize, cfg.walkableHeight, *lset)) {
        Fail(error, "navigation bake: building layers failed");
        return out;
      }
      for (int i = 0; i < std::min(lset->nlayers, 255); ++i) {
        const rcHeightfieldLayer& l = lset->layers[i];
        dtTileCacheLayerHeader h;
        std::memset(&h, 0, sizeof h);  // its padding goes into the file too
        h.magic = DT_TILECACHE_MAGIC;
        h.version = DT_TILECACHE_VERSION;
        h.tx = tx;
        h.ty = ty;
        h.tlayer = i;
        rcVcopy(h.bmin, l.bmin);
        rcVcopy(h.bmax, l.bmax);
        // The header keeps these in single bytes. Without its border a layer is 64 cells a side,
        // so the casts lose nothing.
        h.width = static_cast<unsigned char>(l.width);
        h.height = static_cast<unsigned char>(l.height);
        h.minx = static_cast<unsigned char>(l.minx);
        h.maxx = static_cast<unsigned char>(l.maxx);
        h.miny = static_cast<unsigned char>(l.miny);
        h.maxy = static_cast<unsigned char>(l.maxy);
        h.hmin = static_cast<unsigned short>(l.hmin);
        h.hmax = static_cast<unsigned short>(l.hmax);
        unsigned char* data = nullptr;
        int size = 0;
        // On success data holds the header followed by the compressed grids, in a buffer that
        // Detour allocated; it is copied into layers and freed at once.
        if (dtStatusFailed(dtBuildTileCacheLayer(&nav_detail::LayerCompressor(), &h, l.heights, l.areas, l.cons, &data, &size))) {
          Fail(error, "navigation bake: compressing a layer failed");
          return out;
        }
        layers.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        dtFree(data);
      }
    }

  // Both parameter blocks are written out as raw memory, so they are zeroed first to keep leftover
  // stack bytes out of the data.
  dtTileCacheParams tp;
  std::memset(&tp, 0, sizeof tp);
  rcVcopy(tp.orig, bmin);
  tp.cs = cfg.cs;
  tp.ch = cfg.ch;
  tp.width = ts;
  tp.height = ts;
  tp.walkableHeight = s.agentHeight;
  tp.walkableRadius = s.agentRadius;
  tp.walkableClimb = s.agentMaxClimb;
  tp.maxSimplificationError = cfg.maxSimplificationError;
  // Room for every layer, a few per tile where floors stack.
  tp.maxTiles = static_cast<int>(dtNextPow2(static_cast<unsigned>(std::max<size_t>(layers.size(), 1) + tw * th)));
  tp.maxObstacles = nav_detail::kMaxObstacles;
  dtNavMeshParams np;
  std::memset(&np, 0, sizeof np);
  rcVcopy(np.orig, bmin);
  np.tileWidth = tileWorld;
  np.tileHeight = tileWorld;
  // Tile and polygon indices share 22 bits of a 32-bit reference, leaving 10 for the salt. With 10
  // layers on 2 x 2 tiles, maxTiles is 14 rounded up to 16, so 4 bits go to tiles and 18 to
  // polygons. The cap of 14 leaves at least 8 bits, or 256 polygons a tile.
  const int tileBits = std::min(static_cast<int>(dtIlog2(static_cast<unsigned>(tp.maxTiles))), 14);
  np.maxTiles = 1 << tileBits;
  np.maxPolys = 1 << (22 - tileBits);

  // ReadNavLayout expects exactly this order: magic, version, both parameter blocks, the layer
  // count, then each layer behind its size. It refuses bytes left over after the last layer.
  out.append(nav_detail::kCacheMagic, 4);
  PutInt(out, nav_detail::kCacheVersion);
  Put(out, &np, sizeof np);
  Put(out, &tp, sizeof tp);
  PutInt(out, static_cast<int32_t>(layers.size()));
  for (const std::string& l : layers) {
    PutInt(out, static_cast<int32_t>(l.size()));
    out += l;
  }
  // Built once here, so that data on which nothing is walkable fails the bake as the tile bake does.
  std::vector<std::string_view> views(layers.begin(), layers.end());
  std::string why;
  // The views point into out and layers, so neither may change during this call. The 8 skips magic
  // and version.
  nav_detail::LoadedCache built = nav_detail::LoadTileCache(
      std::string_view(out).substr(8, sizeof np), std::string_view(out).substr(8 + sizeof np, sizeof tp), views, &why);
  // out is already filled by now, so failures from here on return an empty string instead of out.
  if (!built.mesh) {
    Fail(error, "navigation bake: " + why);
    return {};
  }
  int polys = 0;
  // Reading through a pointer to const picks the public getTile; the non-const overload is private
  // to dtNavMesh.
  const dtNavMesh* mesh = built.mesh;
  for (int i = 0; i < mesh->getMaxTiles(); ++i)
    if (const dtMeshTile* t = mesh->getTile(i); t && t->header) polys += t->header->polyCount;
  // The trial cache and mesh are freed before the count is judged, so both ways out below leave
  // nothing behind.
  dtFreeTileCache(built.cache);
  dtFreeNavMesh(built.mesh);
  if (polys == 0) {
    Fail(error, "navigation bake: nothing is walkable for this agent");
    return {};
  }
  return out;
}

}  // namespace engine
