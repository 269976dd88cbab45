// Path queries per second across a baked 256 x 256 m level: a floor with 400 boxes standing on it
// (walls to walk round), baked by the engine's Recast bake into one Detour tile (format 0) and into
// Detour's tile cache (format 1, what orvan-pack bakes: 64-cell tiles that obstacles carve). The
// same pairs of random points go through the engine (NavMesh::CalculatePath: both ends snapped,
// the polygon path, the corners) and through Detour directly on a mesh loaded from the same bytes
// (findNearestPoly twice, findPath, findStraightPath): the library's rate is the limit the engine
// is measured against.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/nav/nav_bake.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/nav_tile_cache.h"
#include "engine/nav/testing/nav_level.h"

namespace {

using engine::NavMesh;
using engine::Vector3;

constexpr float kSize = 256;
constexpr int kBoxes = 400;
constexpr int kPairs = 1024;
constexpr int kMaxPolys = NavMesh::kMaxPathPolys;

struct Level {
  engine::NavMeshData data;
  std::vector<std::pair<Vector3, Vector3>> pairs;
  dtNavMesh* mesh = nullptr;
  dtTileCache* cache = nullptr;
  dtNavMeshQuery* query = nullptr;

  explicit Level(bool tileCache) {
    engine::testing::TriangleSoup soup;
    soup.Floor(0, 0, kSize, kSize);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(4, kSize - 8), side(1, 6);
    for (int i = 0; i < kBoxes; ++i) {
      float x = at(rng), z = at(rng);
      soup.Box(x, z, x + side(rng), z + side(rng), 0, 3);
    }
    engine::NavBakeSettings s;
    s.cellSize = 0.3f;
    std::string err;
    data.bytes = tileCache ? engine::BakeNavTileCache(soup.vertices, soup.triangles, s, &err)
                           : engine::BakeNavMesh(soup.vertices, soup.triangles, s, &err);
    if (data.bytes.empty()) throw std::runtime_error(err);

    if (tileCache) {
      auto layout = engine::ReadNavLayout(data.bytes, &err);
      std::vector<std::string_view> layers;
      for (auto& t : layout->tiles) layers.push_back(t.bytes);
      auto built = engine::nav_detail::LoadTileCache(layout->params, layout->cacheParams, layers, &err);
      if (!built.mesh) throw std::runtime_error(err);
      mesh = built.mesh;
      cache = built.cache;
    } else {
      mesh = dtAllocNavMesh();
      auto* copy = static_cast<unsigned char*>(dtAlloc(data.bytes.size(), DT_ALLOC_PERM));
      std::memcpy(copy, data.bytes.data(), data.bytes.size());
      mesh->init(copy, static_cast<int>(data.bytes.size()), DT_TILE_FREE_DATA);
    }
    query = dtAllocNavMeshQuery();
    query->init(mesh, 8192);

    // Pairs whose ends are on the mesh, so both sides do the whole query.
    auto instance = NavMesh::AddNavMeshData(data);
    std::uniform_real_distribution<float> anywhere(1, kSize - 1);
    engine::NavMeshHit a, b;
    while (pairs.size() < kPairs) {
      if (NavMesh::SamplePosition({anywhere(rng), 0, anywhere(rng)}, &a, 0.5f, -1) &&
          NavMesh::SamplePosition({anywhere(rng), 0, anywhere(rng)}, &b, 0.5f, -1))
        pairs.emplace_back(a.position, b.position);
    }
    instance->Remove();
  }
};

Level& TheLevel(bool tileCache) {
  static Level one(false), cached(true);
  return tileCache ? cached : one;
}

void BM_EnginePath(benchmark::State& state) {
  Level& level = TheLevel(state.range(0) != 0);
  auto instance = NavMesh::AddNavMeshData(level.data);
  engine::NavMeshPath path;
  size_t i = 0, corners = 0;
  for (auto _ : state) {
    auto& [from, to] = level.pairs[i++ % level.pairs.size()];
    NavMesh::CalculatePath(from, to, NavMesh::AllAreas, &path);
    corners += path.corners.size();
  }
  instance->Remove();
  state.SetItemsProcessed(state.iterations());
  state.counters["corners/path"] = static_cast<double>(corners) / static_cast<double>(state.iterations());
}

void BM_DetourPath(benchmark::State& state) {
  Level& level = TheLevel(state.range(0) != 0);
  dtQueryFilter filter;
  filter.setIncludeFlags(0xffff);
  const float extents[3] = {1, 2, 1};
  std::vector<dtPolyRef> polys(kMaxPolys);
  std::vector<float> straight(kMaxPolys * 3);
  size_t i = 0, corners = 0;
  for (auto _ : state) {
    auto& [from, to] = level.pairs[i++ % level.pairs.size()];
    const float s[3] = {from.x, from.y, from.z}, t[3] = {to.x, to.y, to.z};
    dtPolyRef startRef = 0, endRef = 0;
    float start[3], end[3];
    level.query->findNearestPoly(s, extents, &filter, &startRef, start);
    level.query->findNearestPoly(t, extents, &filter, &endRef, end);
    int n = 0, count = 0;
    level.query->findPath(startRef, endRef, start, end, &filter, polys.data(), &n, kMaxPolys);
    if (n > 0 && polys[static_cast<size_t>(n - 1)] != endRef)
      level.query->closestPointOnPoly(polys[static_cast<size_t>(n - 1)], t, end, nullptr);
    level.query->findStraightPath(start, end, polys.data(), n, straight.data(), nullptr, nullptr, &count, kMaxPolys);
    corners += static_cast<size_t>(count);
    benchmark::DoNotOptimize(straight.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["corners/path"] = static_cast<double>(corners) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_EnginePath)->ArgName("format")->Arg(0)->Arg(1);
BENCHMARK(BM_DetourPath)->ArgName("format")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
