#pragma once
// A mesh asset: vertex streams, triangles (one list per sub-mesh) and bounds.
#include <cstdint>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

struct Bounds {
  Vector3 center;
  Vector3 extents;  // half the size
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
};

class Mesh : public Object {
  ORVAN_TYPE(Mesh)
 public:
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;   // empty or one per vertex
  std::vector<Vector2> uv;        // empty or one per vertex
  std::vector<Color> colors;      // empty or one per vertex
  std::vector<std::vector<int32_t>> subMeshes;  // triangle index lists
  Bounds bounds;

  int vertexCount() const { return static_cast<int>(vertices.size()); }
  int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
  // All sub-meshes' indices in order.
  std::vector<int32_t> triangles() const;
  void RecalculateBounds();
};

}  // namespace engine
