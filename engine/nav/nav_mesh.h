#pragma once
// The navigation mesh as scripts see it: baked data instances added and removed at run time
// (several maps may be loaded at once), and queries over all of them: the nearest point on the mesh,
// paths between points, and straight walks along the surface.
//
// Main thread only, as the scene is.
//
// Area masks: bit n lets polygons of area n take part (the bake gives walkable polygons area 0);
// AllAreas lets every area through.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace engine {

class NavMeshData;

struct NavMeshHit {
  Vector3 position;
  Vector3 normal;
  float distance = 0;
  int mask = 0;  // the area bit of the polygon hit
  bool hit = false;
};

enum class NavMeshPathStatus { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

class NavMeshPath {
 public:
  std::vector<Vector3> corners;
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
  void ClearCorners() {
    corners.clear();
    status = NavMeshPathStatus::PathInvalid;
  }
};

// A handle on added data; valid until removed.
class NavMeshDataInstance {
 public:
  bool valid() const;
  void Remove();
  int id = 0;
};

class NavMesh {
 public:
  static constexpr int AllAreas = -1;
  // The corner limit of one path, and of the polygons a path query walks through.
  static constexpr int kMaxPathPolys = 2048;

  // Adds baked data to the mesh; throws std::runtime_error when Detour refuses it.
  static std::shared_ptr<NavMeshDataInstance> AddNavMeshData(const NavMeshData& data);
  static void RemoveNavMeshData(NavMeshDataInstance& instance);
  static void RemoveAllNavMeshData();
  static int instanceCount();

  // Shapes that carve every loaded tile-cache instance (NavMeshObstacle keeps one in step with its
  // node). A cylinder stands on `bottom`; a box is centred on `center` and turned by yRotation
  // (radians, as the node's yaw) about the vertical. The carving is done before the next query.
  struct Carve {
    bool box = false;
    Vector3 bottom, center, halfExtents;
    float radius = 0.5f, height = 2, yRotation = 0;
  };
  static int AddCarve(const Carve& shape);  // an id above 0
  static void MoveCarve(int id, const Carve& shape);
  static void RemoveCarve(int id);
  static int carveCount();

  // The nearest point on the mesh within maxDistance of source (any direction).
  static bool SamplePosition(Vector3 source, NavMeshHit* hit, float maxDistance, int areaMask);
  // Corners from source to target: complete when target is reached, partial when the path ends at
  // the reachable point nearest to target, invalid (no corners, false) when source or target is
  // off the mesh (searched within one agent height and radius, as Detour's nearest-polygon search).
  static bool CalculatePath(Vector3 source, Vector3 target, int areaMask, NavMeshPath* path);
  // Walks the surface from source towards target: true when an edge stops it (hit at the edge
  // with its normal), false when target is reached (hit at target). Points farther than 10,000 km
  // from the origin are off every mesh (no data reaches beyond 1,000 km).
  static bool Raycast(Vector3 source, Vector3 target, NavMeshHit* hit, int areaMask);
};

// Empty when the bytes are one sound Detour tile: header, version and every count against the
// tile's size, polygon and detail indices within their arrays; otherwise what is wrong.
std::string CheckNavTile(std::string_view tile);

// Baked navigation data split into its tiles, each checked with CheckNavTile: Detour's tile set
// ("MSET": version, count, parameters, then tiles each behind a reference and a size), a single
// tile ("DNAV"), or a tile cache ("NAVC", nav_tile_cache.h: its tiles are the compressed layers,
// each checked in full). Views into the bytes given.
struct NavLayout {
  bool tiled = false;
  bool tileCache = false;
  int version = 0;
  std::string_view params;  // the set's dtNavMeshParams; empty for a single tile
  std::string_view cacheParams;  // the cache's dtTileCacheParams
  struct Tile {
    uint32_t ref = 0;  // 0 for a single tile
    std::string_view bytes;
  };
  std::vector<Tile> tiles;
};
// Null with `error` set when the bytes are no sound navigation data.
std::optional<NavLayout> ReadNavLayout(std::string_view bytes, std::string* error);

}  // namespace engine
