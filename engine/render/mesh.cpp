#include "engine/render/mesh.h"

#include <algorithm>

namespace engine {

ORVAN_DEFINE_TYPE(Mesh, Object, "Engine.Mesh", [](auto&) {})

std::vector<int32_t> Mesh::triangles() const {
  std::vector<int32_t> all;
  for (auto& s : subMeshes) all.insert(all.end(), s.begin(), s.end());
  return all;
}

void Mesh::RecalculateBounds() {
  if (vertices.empty()) {
    bounds = {};
    return;
  }
  Vector3 lo = vertices[0], hi = vertices[0];
  for (auto& v : vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  bounds.center = (lo + hi) * 0.5f;
  bounds.extents = (hi - lo) * 0.5f;
}

}  // namespace engine
