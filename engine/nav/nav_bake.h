#pragma once
// Baking navigation data with Recast: a triangle soup (world units, y up) becomes the bytes a
// navigation data asset holds, either one Detour tile or Detour's tile cache, whose layers
// obstacles carve at run time (nav_tile_cache.h). The bakes are deterministic: the same triangles
// and settings give the same bytes.
#include <span>
#include <string>

namespace engine {

struct NavBakeSettings {
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentMaxClimb = 0.4f;   // the highest step the agent walks up
  float agentMaxSlope = 45.0f;  // degrees
  float cellSize = 0.2f;        // voxel size across the ground
  float cellHeight = 0.2f;      // voxel size upwards
};

// vertices: x, y, z per vertex; triangles: three vertex indices each, counter-clockwise seen from
// above (Recast's winding). Empty with *error set when the input is bad or nothing is walkable.
std::string BakeNavMesh(std::span<const float> vertices, std::span<const int> triangles, const NavBakeSettings& settings,
                        std::string* error);

// The same walkable surface as tiles of kNavCacheTileCells cells a side, kept as compressed
// layers: the data loads into a mesh that NavMeshObstacle components carve. Same input rules.
inline constexpr int kNavCacheTileCells = 64;
std::string BakeNavTileCache(std::span<const float> vertices, std::span<const int> triangles,
                             const NavBakeSettings& settings, std::string* error);

}  // namespace engine
