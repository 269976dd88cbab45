#include "engine/nav/nav_mesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/nav_tile_cache.h"

namespace engine {


namespace {

// Nodes the path search may open: enough for a path across a 256 m level at the default cell size.
constexpr int kQueryNodes = 8192;
// How far source and target of a path may lie from the mesh (half extents of the search box).
constexpr float kSnapExtents[3] = {1.0f, 2.0f, 1.0f};

struct Instance {
  int id = 0;
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtTileCache* cache = nullptr;  // carvable data only
  float bmin[3] = {0, 0, 0}, bmax[3] = {0, 0, 0};  // round every tile
};

// The box round every tile of the mesh; carving changes polygons inside their tiles only.
void MeasureBounds(Instance& in) {
  bool any = false;
  const dtNavMesh* mesh = in.mesh;
  for (int i = 0; i < mesh->getMaxTiles(); ++i) {
    const dtMeshTile* t = mesh->getTile(i);
    if (!t || !t->header) continue;
    if (!any) {
      dtVcopy(in.bmin, t->header->bmin);
      dtVcopy(in.bmax, t->header->bmax);
      any = true;
    }
    dtVmin(in.bmin, t->header->bmin);
    dtVmax(in.bmax, t->header->bmax);
  }
}

// Detour's nearest-polygon rule (a point above a polygon within climb height is on it; otherwise
// the straight distance), measured from `from` whatever box the polygons were gathered in.
struct NearestPolyQuery : dtPolyQuery {
  const dtNavMeshQuery* query;
  const float* from;
  float best = FLT_MAX;
  dtPolyRef ref = 0;
  float point[3] = {0, 0, 0};
  NearestPolyQuery(const dtNavMeshQuery* q, const float* f) : query(q), from(f) {}
  void process(const dtMeshTile* tile, dtPoly**, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      float closest[3], diff[3];
      bool over = false;
      if (dtStatusFailed(query->closestPointOnPoly(refs[i], from, closest, &over))) continue;
      dtVsub(diff, from, closest);
      float d;
      if (over) {
        d = dtAbs(diff[1]) - tile->header->walkableClimb;
        d = d > 0 ? d * d : 0;
      } else {
        d = dtVlenSqr(diff);
      }
      if (d < best) {
        best = d;
        ref = refs[i];
        dtVcopy(point, closest);
      }
    }
  }
};

void Free(Instance& i) {
  dtFreeNavMeshQuery(i.query);
  if (i.cache) dtFreeTileCache(i.cache);
  dtFreeNavMesh(i.mesh);
}

struct CarveEntry {
  int id = 0;
  NavMesh::Carve shape;
  bool placed = false;  // its obstacles are in the caches as `shape` says
  std::vector<std::pair<int, dtObstacleRef>> refs;  // per tile-cache instance id
};

struct Registry {
  std::vector<Instance> list;
  int nextId = 1;
  std::vector<CarveEntry> carves;
  int nextCarve = 1;
  bool carvesPending = false;  // obstacles to place or caches to rebuild before the next query
  ~Registry() {
    for (auto& i : list) Free(i);
  }
};

Registry& Instances() {
  static Registry r;
  return r;
}

dtQueryFilter Filter(int areaMask) {
  dtQueryFilter f;
  f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffff));
  f.setExcludeFlags(0);
  return f;
}

uint32_t U32(std::string_view b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Detour keeps a tile's bytes and frees them with dtFree, so each tile gets its own copy.
unsigned char* TileCopy(std::string_view bytes) {
  auto* p = static_cast<unsigned char*>(dtAlloc(bytes.size(), DT_ALLOC_PERM));
  if (!p) throw std::runtime_error("navigation data: out of memory");
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

void AddTiles(Instance& in, std::string_view b) {
  dtNavMesh* mesh = in.mesh;
  std::string error;
  std::optional<NavLayout> layout = ReadNavLayout(b, &error);
  if (!layout) throw std::runtime_error("navigation data: " + error);
  if (layout->tileCache) {
    std::vector<std::string_view> layers;
    for (const NavLayout::Tile& t : layout->tiles) layers.push_back(t.bytes);
    nav_detail::LoadedCache built = nav_detail::LoadTileCache(layout->params, layout->cacheParams, layers, &error);
    if (!built.mesh) throw std::runtime_error("navigation data: " + error);
    dtFreeNavMesh(in.mesh);
    in.mesh = built.mesh;
    in.cache = built.cache;
    return;
  }
  auto addCopy = [](std::string_view tile, auto add) {
    unsigned char* copy = TileCopy(tile);
    if (dtStatusFailed(add(copy, static_cast<int>(tile.size())))) {
      dtFree(copy);
      return false;
    }
    return true;
  };
  if (!layout->tiled) {
    if (!addCopy(layout->tiles[0].bytes, [&](unsigned char* d, int n) { return mesh->init(d, n, DT_TILE_FREE_DATA); }))
      throw std::runtime_error("navigation data: Detour refused the tile");
    return;
  }
  dtNavMeshParams params;
  std::memcpy(&params, layout->params.data(), sizeof params);
  if (dtStatusFailed(mesh->init(&params))) throw std::runtime_error("navigation data: Detour refused the tile set parameters");
  for (size_t i = 0; i < layout->tiles.size(); ++i) {
    const NavLayout::Tile& t = layout->tiles[i];
    if (!addCopy(t.bytes, [&](unsigned char* d, int n) { return mesh->addTile(d, n, DT_TILE_FREE_DATA, t.ref, nullptr); }))
      throw std::runtime_error("navigation data: Detour refused tile " + std::to_string(i));
  }
}

// The cache queues obstacle requests in a fixed buffer; a full one is worked off first.
template <typename Request>
dtStatus Queue(Instance& in, Request&& request) {
  for (;;) {
    dtStatus st = request();
    if (!dtStatusDetail(st, DT_BUFFER_TOO_SMALL)) return st;
    in.cache->update(0, in.mesh);
  }
}

void PlaceIn(Instance& in, CarveEntry& c) {
  // The data keeps agent centres a radius from walls; obstacles carve that far round them too.
  NavMesh::Carve k = c.shape;
  const float grow = in.cache->getParams()->walkableRadius;
  k.radius += grow;
  k.halfExtents.x += grow;
  k.halfExtents.z += grow;
  dtObstacleRef ref = 0;
  dtStatus st;
  if (k.box) {
    const float center[3] = {k.center.x, k.center.y, k.center.z}, half[3] = {k.halfExtents.x, k.halfExtents.y, k.halfExtents.z};
    st = Queue(in, [&] { return in.cache->addBoxObstacle(center, half, k.yRotation, &ref); });
  } else {
    const float pos[3] = {k.bottom.x, k.bottom.y, k.bottom.z};
    st = Queue(in, [&] { return in.cache->addObstacle(pos, k.radius, k.height, &ref); });
  }
  if (dtStatusFailed(st)) {
    Log::Error("navigation: an obstacle does not carve (more than " + std::to_string(nav_detail::kMaxObstacles) +
               " in one navigation data instance)");
    return;
  }
  c.refs.emplace_back(in.id, ref);
}

void TakeOut(CarveEntry& c) {
  for (auto [id, ref] : c.refs)
    for (Instance& in : Instances().list)
      if (in.id == id) Queue(in, [&, ref = ref] { return in.cache->removeObstacle(ref); });
  c.refs.clear();
}

// Places moved and new obstacles and rebuilds the tiles they touch, so that queries see them.
void SyncCarves() {
  Registry& r = Instances();
  if (!r.carvesPending) return;
  r.carvesPending = false;
  for (CarveEntry& c : r.carves)
    if (!c.placed) {
      TakeOut(c);
      for (Instance& in : r.list)
        if (in.cache) PlaceIn(in, c);
      c.placed = true;
    }
  for (Instance& in : r.list)
    if (in.cache)
      for (bool upToDate = false; !upToDate;)
        if (dtStatusFailed(in.cache->update(0, in.mesh, &upToDate))) break;
}

float Distance(const float* a, const float* b) { return std::sqrt(dtVdistSqr(a, b)); }

Vector3 V(const float* p) { return {p[0], p[1], p[2]}; }

// The polygon's plane normal, facing up; its area bit.
void PolyInfo(const dtNavMesh& mesh, dtPolyRef ref, NavMeshHit* hit) {
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  hit->normal = {0, 1, 0};
  if (dtStatusFailed(mesh.getTileAndPolyByRef(ref, &tile, &poly))) return;
  // Areas run to 63; masks have bits for the first 32.
  const unsigned area = poly->getArea();
  hit->mask = area < 32 ? static_cast<int>(1u << area) : 0;
  if (poly->vertCount < 3) return;
  const float* a = &tile->verts[poly->verts[0] * 3];
  const float* b = &tile->verts[poly->verts[1] * 3];
  const float* c = &tile->verts[poly->verts[2] * 3];
  float e0[3], e1[3], n[3];
  dtVsub(e0, b, a);
  dtVsub(e1, c, a);
  dtVcross(n, e1, e0);
  float len = dtVlen(n);
  if (len > 1e-6f) hit->normal = {n[0] / len, n[1] / len, n[2] / len};
  if (hit->normal.y < 0) hit->normal = -hit->normal;
}

// No mesh reaches farther than this from the origin, and Detour's distances (and tile cells) from
// there would overflow: such points are off every mesh.
bool Reachable(const float* p) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(p[k]) <= 10 * nav_detail::kFarthest)) return false;
  return true;
}

// The instance and polygon nearest to p within the half extents; false when none.
bool Nearest(const float* p, const float* extents, const dtQueryFilter& f, Instance* where, dtPolyRef* ref,
             float* nearest) {
  SyncCarves();
  if (!Reachable(p)) return false;
  float best = FLT_MAX;
  for (const Instance& in : Instances().list) {
    // Detour visits every tile cell the search box covers, so a wide box is cut to the data first:
    // the polygons it gathers are the same.
    constexpr float kMargin = 1;
    float lo[3], hi[3], center[3], half[3];
    bool empty = false;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::max(p[k] - extents[k], in.bmin[k] - kMargin);
      hi[k] = std::min(p[k] + extents[k], in.bmax[k] + kMargin);
      empty |= !(lo[k] <= hi[k]);
      center[k] = (lo[k] + hi[k]) * 0.5f;
      half[k] = (hi[k] - lo[k]) * 0.5f;
    }
    if (empty) continue;
    NearestPolyQuery q(in.query, p);
    if (dtStatusFailed(in.query->queryPolygons(center, half, &f, &q)) || !q.ref) continue;
    dtPolyRef r = q.ref;
    const float* pt = q.point;
    float d = dtVdistSqr(p, pt);
    if (d < best) {
      best = d;
      *where = in;
      *ref = r;
      dtVcopy(nearest, pt);
    }
  }
  return best != FLT_MAX;
}

}  // namespace

bool NavMeshDataInstance::valid() const {
  for (const Instance& in : Instances().list)
    if (in.id == id) return true;
  return false;
}

void NavMeshDataInstance::Remove() { NavMesh::RemoveNavMeshData(*this); }

std::shared_ptr<NavMeshDataInstance> NavMesh::AddNavMeshData(const NavMeshData& data) {
  Instance in;
  in.mesh = dtAllocNavMesh();
  in.query = dtAllocNavMeshQuery();
  try {
    if (!in.mesh || !in.query) throw std::runtime_error("navigation data: out of memory");
    AddTiles(in, data.bytes);
    MeasureBounds(in);
    if (dtStatusFailed(in.query->init(in.mesh, kQueryNodes))) throw std::runtime_error("navigation data: out of memory");
  } catch (...) {
    Free(in);
    throw;
  }
  Registry& r = Instances();
  in.id = r.nextId++;
  r.list.push_back(in);
  if (in.cache && !r.carves.empty()) {
    // obstacles already standing carve the new data too
    for (CarveEntry& c : r.carves)
      if (c.placed) PlaceIn(r.list.back(), c);
    r.carvesPending = true;
  }
  auto handle = std::make_shared<NavMeshDataInstance>();
  handle->id = in.id;
  return handle;
}

void NavMesh::RemoveNavMeshData(NavMeshDataInstance& instance) {
  auto& list = Instances().list;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->id == instance.id) {
      for (CarveEntry& c : Instances().carves) std::erase_if(c.refs, [&](auto& p) { return p.first == it->id; });
      Free(*it);
      list.erase(it);
      return;
    }
}

void NavMesh::RemoveAllNavMeshData() {
  for (auto& i : Instances().list) Free(i);
  Instances().list.clear();
  for (CarveEntry& c : Instances().carves) c.refs.clear();
}

int NavMesh::instanceCount() { return static_cast<int>(Instances().list.size()); }

int NavMesh::AddCarve(const Carve& shape) {
  Registry& r = Instances();
  CarveEntry c;
  c.id = r.nextCarve++;
  c.shape = shape;
  r.carves.push_back(std::move(c));
  r.carvesPending = true;
  return r.carves.back().id;
}

void NavMesh::MoveCarve(int id, const Carve& shape) {
  Registry& r = Instances();
  for (CarveEntry& c : r.carves)
    if (c.id == id) {
      c.shape = shape;
      c.placed = false;
      r.carvesPending = true;
    }
}

void NavMesh::RemoveCarve(int id) {
  Registry& r = Instances();
  for (auto it = r.carves.begin(); it != r.carves.end(); ++it)
    if (it->id == id) {
      TakeOut(*it);
      r.carves.erase(it);
      r.carvesPending = true;
      return;
    }
}

int NavMesh::carveCount() { return static_cast<int>(Instances().carves.size()); }

bool NavMesh::SamplePosition(Vector3 source, NavMeshHit* hit, float maxDistance, int areaMask) {
  NavMeshHit h;
  h.distance = INFINITY;
  *hit = h;
  if (!(maxDistance >= 0) || !std::isfinite(source.x) || !std::isfinite(source.y) || !std::isfinite(source.z))
    return false;
  const float p[3] = {source.x, source.y, source.z};
  const float extents[3] = {maxDistance, maxDistance, maxDistance};
  dtQueryFilter f = Filter(areaMask);
  Instance in;
  dtPolyRef ref = 0;
  float nearest[3];
  if (!Nearest(p, extents, f, &in, &ref, nearest)) return false;
  float d = Distance(p, nearest);
  if (d > maxDistance) return false;
  h.position = V(nearest);
  h.distance = d;
  h.hit = true;
  PolyInfo(*in.mesh, ref, &h);
  *hit = h;
  return true;
}

bool NavMesh::CalculatePath(Vector3 source, Vector3 target, int areaMask, NavMeshPath* path) {
  path->ClearCorners();
  const float s[3] = {source.x, source.y, source.z}, t[3] = {target.x, target.y, target.z};
  dtQueryFilter f = Filter(areaMask);
  Instance in;
  dtPolyRef startRef = 0, endRef = 0;
  float start[3], end[3];
  if (!Reachable(t) || !Nearest(s, kSnapExtents, f, &in, &startRef, start)) return false;
  if (dtStatusFailed(in.query->findNearestPoly(t, kSnapExtents, &f, &endRef, end)) || !endRef) return false;
  // Path buffers are kept between queries (the main thread's only; Detour's query is not shared).
  static std::vector<dtPolyRef> polys(kMaxPathPolys);
  static std::vector<float> corners(kMaxPathPolys * 3);
  int n = 0;
  in.query->findPath(startRef, endRef, start, end, &f, polys.data(), &n, kMaxPathPolys);
  if (n <= 0) return false;
  bool complete = polys[static_cast<size_t>(n - 1)] == endRef;
  if (!complete) in.query->closestPointOnPoly(polys[static_cast<size_t>(n - 1)], t, end, nullptr);
  int count = 0;
  if (dtStatusFailed(in.query->findStraightPath(start, end, polys.data(), n, corners.data(), nullptr, nullptr, &count,
                                                kMaxPathPolys)) ||
      count <= 0)
    return false;
  path->corners.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) path->corners.push_back(V(&corners[static_cast<size_t>(i) * 3]));
  path->status = complete ? NavMeshPathStatus::PathComplete : NavMeshPathStatus::PathPartial;
  return true;
}

bool NavMesh::Raycast(Vector3 source, Vector3 target, NavMeshHit* hit, int areaMask) {
  NavMeshHit h;
  h.position = source;
  const float s[3] = {source.x, source.y, source.z}, t[3] = {target.x, target.y, target.z};
  dtQueryFilter f = Filter(areaMask);
  Instance in;
  dtPolyRef startRef = 0;
  float start[3];
  if (!Reachable(t) || !Nearest(s, kSnapExtents, f, &in, &startRef, start)) {
    // Off the mesh, or towards a point no mesh reaches: stopped where it starts.
    h.hit = true;
    *hit = h;
    return true;
  }
  float tHit = 0, normal[3] = {0, 0, 0};
  dtPolyRef visited[kMaxPathPolys];
  int nVisited = 0;
  in.query->raycast(startRef, start, t, &f, &tHit, normal, visited, &nVisited, kMaxPathPolys);
  float end[3];
  bool stopped = tHit != FLT_MAX;
  if (stopped)
    dtVlerp(end, start, t, tHit);
  else
    dtVcopy(end, t);
  dtPolyRef last = nVisited > 0 ? visited[nVisited - 1] : startRef;
  float y = end[1];
  if (dtStatusSucceed(in.query->getPolyHeight(last, end, &y))) end[1] = y;
  h.position = V(end);
  float dx = end[0] - start[0], dz = end[2] - start[2];
  h.distance = std::sqrt(dx * dx + dz * dz);
  PolyInfo(*in.mesh, last, &h);
  if (stopped) h.normal = V(normal);
  h.hit = stopped;
  *hit = h;
  return stopped;
}

// Detour reads a tile's arrays at offsets computed from its header's counts and trusts every index
// in them, so damaged data would be read out of bounds: each count is checked against the size and
// each index against its array before Detour sees the tile.
std::string CheckNavTile(std::string_view b) {
  if (b.size() < sizeof(dtMeshHeader)) return "tile header is cut short";
  dtMeshHeader h;
  std::memcpy(&h, b.data(), sizeof h);
  if (h.magic != DT_NAVMESH_MAGIC) return "not a Detour tile";
  if (h.version != DT_NAVMESH_VERSION)
    return "tile version " + std::to_string(h.version) + " (expected " + std::to_string(DT_NAVMESH_VERSION) + ")";
  const int counts[] = {h.polyCount,   h.vertCount,      h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                        h.detailTriCount, h.bvNodeCount, h.offMeshConCount, h.offMeshBase};
  for (int c : counts)
    if (c < 0 || c > (1 << 24)) return "tile counts out of range";
  if (h.offMeshBase + h.offMeshConCount > h.polyCount) return "tile off-mesh connections out of range";
  auto align = [](size_t n) { return (n + 3) & ~size_t(3); };
  size_t offsets[10];
  size_t sizes[] = {align(sizeof(dtMeshHeader)),
                    align(sizeof(float) * 3 * static_cast<size_t>(h.vertCount)),
                    align(sizeof(dtPoly) * static_cast<size_t>(h.polyCount)),
                    align(sizeof(dtLink) * static_cast<size_t>(h.maxLinkCount)),
                    align(sizeof(dtPolyDetail) * static_cast<size_t>(h.detailMeshCount)),
                    align(sizeof(float) * 3 * static_cast<size_t>(h.detailVertCount)),
                    align(4 * static_cast<size_t>(h.detailTriCount)),
                    align(sizeof(dtBVNode) * static_cast<size_t>(h.bvNodeCount)),
                    align(sizeof(dtOffMeshConnection) * static_cast<size_t>(h.offMeshConCount))};
  size_t total = 0;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    offsets[i] = total;
    total += sizes[i];
  }
  if (total != b.size())
    return "tile size " + std::to_string(b.size()) + " does not match its header (" + std::to_string(total) + ")";
  if (h.detailMeshCount > h.polyCount) return "tile height detail does not match its polygons";
  auto near = [](const unsigned char* at, size_t floats) {
    for (size_t i = 0; i < floats; ++i) {
      float f;
      std::memcpy(&f, at + 4 * i, 4);
      if (!(std::fabs(f) <= nav_detail::kFarthest)) return false;
    }
    return true;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(b.data());
  // The quantisation factor scales search boxes into the tree, when there is one.
  if (!near(bytes + offsetof(dtMeshHeader, walkableHeight), 9) ||
      (h.bvNodeCount > 0 && !(h.bvQuantFactor > 0 && std::isfinite(h.bvQuantFactor))))
    return "tile bounds out of range";
  if (!near(bytes + offsets[1], 3 * static_cast<size_t>(h.vertCount)) ||
      !near(bytes + offsets[5], 3 * static_cast<size_t>(h.detailVertCount)))
    return "tile vertices out of range";
  const auto* polys = reinterpret_cast<const unsigned char*>(b.data()) + offsets[2];
  const auto* details = reinterpret_cast<const unsigned char*>(b.data()) + offsets[4];
  const auto* tris = reinterpret_cast<const unsigned char*>(b.data()) + offsets[6];
  for (int i = 0; i < h.polyCount; ++i) {
    dtPoly p;
    std::memcpy(&p, polys + sizeof(dtPoly) * static_cast<size_t>(i), sizeof p);
    const bool offMesh = p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
    if (p.vertCount > DT_VERTS_PER_POLYGON || p.vertCount < (offMesh ? 2 : 3))
      return "tile polygon " + std::to_string(i) + " has " + std::to_string(p.vertCount) + " vertices";
    for (int k = 0; k < p.vertCount; ++k) {
      if (p.verts[k] >= h.vertCount) return "tile polygon " + std::to_string(i) + " names a vertex out of range";
      // Detour links an edge to the polygon it names (one based) inside the tile, and later reads it.
      const unsigned nei = p.neis[k];
      if (nei && !(nei & DT_EXT_LINK) && nei - 1 >= static_cast<unsigned>(h.polyCount))
        return "tile polygon " + std::to_string(i) + " names a neighbour out of range";
    }
    if (!offMesh) {
      // Detour reads the height detail of every ground polygon it measures.
      if (i >= h.detailMeshCount) return "tile polygon " + std::to_string(i) + " has no height detail";
      dtPolyDetail d;
      std::memcpy(&d, details + sizeof(dtPolyDetail) * static_cast<size_t>(i), sizeof d);
      if (d.triCount == 0) return "tile polygon " + std::to_string(i) + " has no height detail";
      // Bases are unsigned 32-bit: compared wide, so that one past 2^31 cannot pass as negative.
      if (uint64_t{d.vertBase} + d.vertCount > static_cast<uint64_t>(h.detailVertCount) ||
          uint64_t{d.triBase} + d.triCount > static_cast<uint64_t>(h.detailTriCount))
        return "tile polygon " + std::to_string(i) + " height detail out of range";
      // A detail triangle's corners are the polygon's vertices, then its own detail vertices. The
      // point nearest to a polygon from outside lies on an edge flagged as the polygon's boundary
      // (bits 0, 2, 4 of the fourth byte); Detour finds none to stand on without one.
      bool boundary = false;
      for (unsigned t = d.triBase; t < d.triBase + d.triCount; ++t) {
        for (int k = 0; k < 3; ++k)
          if (tris[t * 4 + k] >= p.vertCount + d.vertCount)
            return "tile polygon " + std::to_string(i) + " height detail names a vertex out of range";
        boundary |= (tris[t * 4 + 3] & 0x15) != 0;
      }
      if (!boundary) return "tile polygon " + std::to_string(i) + " height detail has no boundary edge";
    }
  }
  const auto* nodes = reinterpret_cast<const unsigned char*>(b.data()) + offsets[7];
  for (int i = 0; i < h.bvNodeCount; ++i) {
    dtBVNode node;
    std::memcpy(&node, nodes + sizeof(dtBVNode) * static_cast<size_t>(i), sizeof node);
    if (node.i >= h.polyCount || -int64_t{node.i} > h.bvNodeCount) return "tile search tree out of range";
  }
  const auto* cons = reinterpret_cast<const unsigned char*>(b.data()) + offsets[8];
  for (int i = 0; i < h.offMeshConCount; ++i) {
    dtOffMeshConnection c;
    std::memcpy(&c, cons + sizeof(dtOffMeshConnection) * static_cast<size_t>(i), sizeof c);
    if (c.poly >= h.polyCount) return "tile off-mesh connection names a polygon out of range";
    if (!near(cons + sizeof(dtOffMeshConnection) * static_cast<size_t>(i), 7) || !(c.rad >= 0))
      return "tile off-mesh connection out of range";
  }
  return {};
}

namespace {

bool Finite(std::initializer_list<float> v) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Detour sizes its tile array and lookup from these before it checks them, and splits polygon
// references into tile and polygon bits that must leave at least 10 for the salt.
bool SoundNavParams(std::string_view bytes) {
  dtNavMeshParams p;
  std::memcpy(&p, bytes.data(), sizeof p);
  if (!Finite({p.orig[0], p.orig[1], p.orig[2], p.tileWidth, p.tileHeight}) || !(p.tileWidth > 0) ||
      !(p.tileHeight > 0) || p.maxTiles < 1 || p.maxTiles > (1 << 16) || p.maxPolys < 1)
    return false;
  const unsigned tileBits = dtIlog2(dtNextPow2(static_cast<unsigned>(p.maxTiles)));
  const unsigned polyBits = dtIlog2(dtNextPow2(static_cast<unsigned>(p.maxPolys)));
  return tileBits + polyBits <= 22;
}

}  // namespace

std::optional<NavLayout> ReadNavLayout(std::string_view b, std::string* error) {
  // Both layouts store their magic as a little-endian integer, so the bytes read backwards.
  constexpr int kSetVersion = 1;
  constexpr size_t kSetHeader = 12 + sizeof(dtNavMeshParams), kTileHeader = 8;
  static_assert(DT_NAVMESH_MAGIC == ('D' << 24 | 'N' << 16 | 'A' << 8 | 'V'));
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return std::nullopt;
  };
  NavLayout layout;
  if (b.size() >= 8 && U32(b, 0) == ('M' << 24 | 'S' << 16 | 'E' << 8 | 'T')) {
    if (b.size() < kSetHeader) return fail("navigation tile set header is cut short");
    layout.tiled = true;
    layout.version = static_cast<int>(U32(b, 4));
    if (layout.version != kSetVersion)
      return fail("navigation tile set version " + std::to_string(layout.version) + " (expected 1)");
    int32_t tiles = static_cast<int32_t>(U32(b, 8));
    if (tiles < 0) return fail("negative navigation tile count");
    layout.params = b.substr(12, sizeof(dtNavMeshParams));
    if (!SoundNavParams(layout.params)) return fail("navigation tile set parameters out of range");
    size_t at = kSetHeader;
    for (int32_t i = 0; i < tiles; ++i) {
      if (at + kTileHeader > b.size()) return fail("navigation tile " + std::to_string(i) + " is missing");
      uint32_t ref = U32(b, at);
      int32_t size = static_cast<int32_t>(U32(b, at + 4));
      at += kTileHeader;
      if (!ref || size <= 0) break;  // the baking tool stops at the first empty tile
      std::string damage = at + static_cast<size_t>(size) > b.size() ? "cut short"
                                                                       : CheckNavTile(b.substr(at, static_cast<size_t>(size)));
      if (!damage.empty()) return fail("navigation tile " + std::to_string(i) + " is damaged: " + damage);
      layout.tiles.push_back({ref, b.substr(at, static_cast<size_t>(size))});
      at += static_cast<size_t>(size);
    }
  } else if (b.size() >= 4 && b.substr(0, 4) == std::string_view(nav_detail::kCacheMagic, 4)) {
    using nav_detail::kCacheHeader;
    if (b.size() < kCacheHeader) return fail("navigation tile cache header is cut short");
    layout.tiled = layout.tileCache = true;
    layout.version = static_cast<int>(U32(b, 4));
    if (layout.version != nav_detail::kCacheVersion)
      return fail("navigation tile cache version " + std::to_string(layout.version) + " (expected " +
                  std::to_string(nav_detail::kCacheVersion) + ")");
    layout.params = b.substr(8, sizeof(dtNavMeshParams));
    layout.cacheParams = b.substr(8 + sizeof(dtNavMeshParams), sizeof(dtTileCacheParams));
    dtTileCacheParams tp;
    std::memcpy(&tp, layout.cacheParams.data(), sizeof tp);
    // Cell sizes from a millimetre to 100 m and agents up to 1 km keep the cell counts Detour works
    // out from them (radius / cell size ...) within int.
    auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    const float far = nav_detail::kFarthest;
    if (!SoundNavParams(layout.params) || !within(tp.orig[0], -far, far) || !within(tp.orig[1], -far, far) ||
        !within(tp.orig[2], -far, far) || !within(tp.cs, 1e-3f, 100) || !within(tp.ch, 1e-3f, 100) ||
        !within(tp.walkableHeight, 0, 1000) || !within(tp.walkableRadius, 0, 1000) ||
        !within(tp.walkableClimb, 0, 1000) || !Finite({tp.maxSimplificationError}) || tp.width < 1 ||
        tp.width > 255 || tp.height < 1 || tp.height > 255 || tp.maxTiles < 1 || tp.maxTiles > (1 << 16) ||
        tp.maxObstacles < 1 || tp.maxObstacles > (1 << 16))
      return fail("navigation tile cache parameters out of range");
    int32_t count = static_cast<int32_t>(U32(b, kCacheHeader - 4));
    if (count < 0 || count > tp.maxTiles) return fail("navigation tile cache layer count " + std::to_string(count) + " out of range");
    size_t at = kCacheHeader;
    for (int32_t i = 0; i < count; ++i) {
      if (at + 4 > b.size()) return fail("navigation layer " + std::to_string(i) + " is missing");
      int32_t size = static_cast<int32_t>(U32(b, at));
      at += 4;
      std::string damage = size <= 0 || at + static_cast<size_t>(size) > b.size()
                               ? "cut short"
                               : nav_detail::CheckCacheLayer(b.substr(at, static_cast<size_t>(size)), tp);
      if (!damage.empty()) return fail("navigation layer " + std::to_string(i) + " is damaged: " + damage);
      layout.tiles.push_back({0, b.substr(at, static_cast<size_t>(size))});
      at += static_cast<size_t>(size);
    }
    if (at != b.size()) return fail("navigation tile cache has " + std::to_string(b.size() - at) + " bytes after its layers");
  } else if (b.size() >= 8 && U32(b, 0) == DT_NAVMESH_MAGIC) {
    layout.version = static_cast<int>(U32(b, 4));
    if (std::string damage = CheckNavTile(b); !damage.empty()) return fail("navigation " + damage);
    layout.tiles.push_back({0, b});
  } else {
    return fail("not baked navigation data (no tile set or tile header)");
  }
  return layout;
}

}  // namespace engine
