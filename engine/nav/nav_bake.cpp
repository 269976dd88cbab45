// The bake follows Recast's single-tile pipeline: rasterise the walkable triangles, filter what the
// agent cannot stand on, build regions, contours and polygons with their height detail, and write
// them as one Detour tile. Every walkable polygon gets area 0 (walkable) and the flag 1 << area,
// which is what area masks test at query time.
#include "engine/nav/nav_bake.h"

#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <memory>
#include <vector>

namespace engine {
namespace {

template <typename T, void (*Free)(T*)>
struct RcDeleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using RcPtr = std::unique_ptr<T, RcDeleter<T, Free>>;

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

std::string BakeNavMesh(std::span<const float> vertices, std::span<const int> triangles, const NavBakeSettings& s,
                        std::string* error) {
  std::string out;
  if (vertices.size() % 3 || triangles.size() % 3 || triangles.empty()) {
    Fail(error, "navigation bake: vertices must come in threes and triangles must be non-empty index triples");
    return out;
  }
  const int nverts = static_cast<int>(vertices.size() / 3), ntris = static_cast<int>(triangles.size() / 3);
  for (int i : triangles)
    if (i < 0 || i >= nverts) {
      Fail(error, "navigation bake: triangle index " + std::to_string(i) + " is out of range (" +
                      std::to_string(nverts) + " vertices)");
      return out;
    }
  for (float v : vertices)
    if (!std::isfinite(v)) {
      Fail(error, "navigation bake: a vertex is not a finite number");
      return out;
    }
  if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.agentHeight > 0) || s.agentRadius < 0 || s.agentMaxClimb < 0 ||
      !(s.agentMaxSlope > 0 && s.agentMaxSlope < 90)) {
    Fail(error, "navigation bake: settings out of range (cell sizes and agent height above 0, radius and climb "
                "not negative, slope between 0 and 90 degrees)");
    return out;
  }

  rcContext ctx(false);
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  rcCalcBounds(vertices.data(), nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // Recast rasterises out of bounds into a grid with no cells, so flat-edged input stops here.
  if (cfg.width <= 0 || cfg.height <= 0) {
    Fail(error, "navigation bake: nothing is walkable for this agent (the triangles cover no ground)");
    return out;
  }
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
  std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, vertices.data(), nverts, triangles.data(), ntris, areas.data());
  if (!rcRasterizeTriangles(&ctx, vertices.data(), nverts, triangles.data(), areas.data(), ntris, *solid,
                            cfg.walkableClimb)) {
    Fail(error, "navigation bake: rasterising failed");
    return out;
  }
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  RcPtr<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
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
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
    Fail(error, "navigation bake: building height detail failed");
    return out;
  }
  if (pmesh->npolys == 0) {
    Fail(error, "navigation bake: nothing is walkable for this agent");
    return out;
  }
  if (pmesh->nverts >= 0xffff) {
    Fail(error, "navigation bake: too many vertices for one tile (" + std::to_string(pmesh->nverts) + ")");
    return out;
  }
  for (int i = 0; i < pmesh->npolys; ++i) {
    if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->areas[i] = 0;
    pmesh->flags[i] = static_cast<unsigned short>(1u << pmesh->areas[i]);
  }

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
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.agentMaxClimb;
  rcVcopy(p.bmin, pmesh->bmin);
  rcVcopy(p.bmax, pmesh->bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) {
    Fail(error, "navigation bake: writing the tile failed");
    return out;
  }
  out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  dtFree(data);
  return out;
}

}  // namespace engine
