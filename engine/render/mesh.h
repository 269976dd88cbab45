#pragma once
// A mesh: vertex streams, triangles (one index list per sub-mesh) and bounds. Code that edits the
// streams in place calls MarkChanged (the setters do) so the backend gets the new contents before
// the next draw; a mesh marked dynamic is one the backend should expect to change often.
#include <cstdint>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/render/gpu_resources.h"

namespace engine {

struct Bounds {
  Vector3 center;
  Vector3 extents;  // half the size
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.0f; }
  void Encapsulate(Vector3 p);
  // The box around this box carried through m (a world box from a local one).
  Bounds Transformed(const Matrix4x4& m) const;
};

class Mesh : public Object {
  ORVAN_TYPE(Mesh)
 public:
  ~Mesh() override;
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

  // Each setter marks the mesh changed; SetVertices also recalculates the bounds.
  void SetVertices(std::vector<Vector3> v);
  void SetNormals(std::vector<Vector3> v) { normals = std::move(v), MarkChanged(); }
  void SetUVs(std::vector<Vector2> v) { uv = std::move(v), MarkChanged(); }
  void SetColors(std::vector<Color> v) { colors = std::move(v), MarkChanged(); }
  void SetTriangles(std::vector<int32_t> idx, int subMesh = 0);
  void Clear();

  void MarkDynamic() { dynamic_ = true; }
  bool dynamic() const { return dynamic_; }
  void MarkChanged();
  uint32_t version() const { return version_; }
  GpuSlot& gpu() { return gpu_; }
  const GpuSlot& gpu() const { return gpu_; }

 protected:
  void DestroyNow() override;

 private:
  uint32_t version_ = 1;
  bool dynamic_ = false;
  GpuSlot gpu_;
};

}  // namespace engine
