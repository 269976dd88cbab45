/*
 * Keeps a mesh's box and change counter in step with its streams and gives up its GPU buffers. The
 * setters replace a stream and end in MarkChanged, which raises the version and tells the
 * RenderSystem; SetVertices recalculates the box first, so that notice finds box and vertices in
 * agreement.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_system.h"

namespace engine {

ORVAN_DEFINE_TYPE(Mesh, Object, "Engine.Mesh", [](auto&) {})

void Bounds::Encapsulate(Vector3 p) {
  // Worked on corners: centre 0 and extent 1 with p.x = 3 span -1..3, giving centre 1 and extent
  // 2.
  Vector3 lo = min(), hi = max();
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  center = (lo + hi) * 0.5f;
  extents = (hi - lo) * 0.5f;
}

Bounds Bounds::Transformed(const Matrix4x4& m) const {
  // The new extents are the absolute matrix applied to the old ones (Arvo's method).
  Bounds b;
  b.center = m.MultiplyPoint(center);
  const float e[3] = {extents.x, extents.y, extents.z};
  float out[3] = {0, 0, 0};
  // The matrix is indexed column first. Translation affects the centre alone; a quarter turn about
  // z makes extents {2, 1, 0} into {1, 2, 0}.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out[row] += std::fabs(m.m[col][row]) * e[col];
  b.extents = {out[0], out[1], out[2]};
  return b;
}

void Mesh::MarkChanged() {
  ++version_;
  RenderSystem::MeshChanged(this);
}

Mesh::~Mesh() { GpuResources::Release(gpu_.handle); }

void Mesh::DestroyNow() {
  GpuResources::Release(gpu_.handle);
  // The emptied slot keeps the destructor from releasing the old handle again.
  gpu_ = {};
  // Its memory goes now; a renderer that still holds it draws nothing rather than uploading
  // the mesh anew.
  vertices = {};
  normals = {};
  uv = {};
  colors = {};
  subMeshes = {};
  bounds = {};
  MarkChanged();
  Unregister();
}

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

void Mesh::SetVertices(std::vector<Vector3> v) {
  vertices = std::move(v);
  RecalculateBounds();
  MarkChanged();
}

void Mesh::SetTriangles(std::vector<int32_t> idx, int subMesh) {
  if (subMesh < 0) return;
  // Skipped sub-meshes become empty lists.
  if (static_cast<size_t>(subMesh) >= subMeshes.size()) subMeshes.resize(subMesh + 1);
  subMeshes[subMesh] = std::move(idx);
  MarkChanged();
}

void Mesh::Clear() {
  vertices.clear();
  normals.clear();
  uv.clear();
  colors.clear();
  subMeshes.clear();
  bounds = {};
  MarkChanged();
}

}  // namespace engine
