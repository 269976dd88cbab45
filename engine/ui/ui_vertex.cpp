/*
 * Collects vertices and triangle indices and hands them on, either as a mesh or as a flat triangle
 * list. An effect can take the list with GetUIVertexStream, change it and give it back with
 * AddUIVertexTriangleStream, after which triangles no longer share vertices. Stored indices stay
 * below the vertex count, because AddTriangle checks them, the stream numbers its own vertices,
 * and vertices are removed only together with the indices.
 */
#include "engine/ui/ui_vertex.h"

#include <string>

#include "engine/core/log.h"
#include "engine/render/mesh.h"

namespace engine {

void VertexHelper::Clear() {
  verts_.clear();
  indices_.clear();
}

void VertexHelper::AddVert(Vector3 position, Color color, Vector2 uv0) {
  // The fields not given keep UIVertex's defaults, such as the normal (0, 0, -1).
  UIVertex v;
  v.position = position;
  v.color = color;
  v.uv0 = uv0;
  verts_.push_back(v);
}

void VertexHelper::AddVert(Vector3 position, Color color, Vector2 uv0, Vector2 uv1, Vector3 normal, Vector4 tangent) {
  verts_.push_back({position, color, uv0, uv1, normal, tangent});
}

void VertexHelper::AddVert(const UIVertex& v) { verts_.push_back(v); }

void VertexHelper::AddTriangle(int a, int b, int c) {
  int n = currentVertCount();
  if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
    Log::Error("VertexHelper.AddTriangle: index out of range (" + std::to_string(a) + ", " + std::to_string(b) +
               ", " + std::to_string(c) + ") with " + std::to_string(n) + " vertices");
    return;
  }
  indices_.insert(indices_.end(), {a, b, c});
}

void VertexHelper::AddUIVertexQuad(const std::array<UIVertex, 4>& quad) {
  int start = currentVertCount();
  for (const auto& v : quad) verts_.push_back(v);
  // With 4 vertices already there, the triangles are 4, 5, 6 and 6, 7, 4, sharing the diagonal.
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  Clear();
  verts_ = stream;
  // Seven vertices give 6 indices; the seventh is stored but belongs to no triangle.
  size_t whole = stream.size() / 3 * 3;
  indices_.reserve(whole);
  for (size_t i = 0; i < whole; ++i) indices_.push_back(static_cast<int32_t>(i));
}

void VertexHelper::PopulateUIVertex(UIVertex& v, int i) const {
  // Out of range leaves v as the caller passed it.
  if (i < 0 || i >= currentVertCount()) return;
  v = verts_[i];
}

void VertexHelper::SetUIVertex(const UIVertex& v, int i) {
  if (i < 0 || i >= currentVertCount()) return;
  verts_[i] = v;
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(indices_.size());
  // A shared vertex is repeated: a quad's 4 vertices become 6 entries.
  for (int32_t i : indices_) stream.push_back(verts_[i]);
}

void VertexHelper::FillMesh(Mesh& mesh) const {
  std::vector<Vector3> pos;
  std::vector<Color> col;
  std::vector<Vector2> uv;
  std::vector<Vector3> nrm;
  pos.reserve(verts_.size());
  col.reserve(verts_.size());
  uv.reserve(verts_.size());
  nrm.reserve(verts_.size());
  for (const auto& v : verts_) {
    pos.push_back(v.position);
    col.push_back(v.color);
    uv.push_back(v.uv0);
    nrm.push_back(v.normal);
  }
  mesh.Clear();
  mesh.SetVertices(std::move(pos));
  mesh.SetColors(std::move(col));
  mesh.SetUVs(std::move(uv));
  mesh.SetNormals(std::move(nrm));
  mesh.SetTriangles(indices_, 0);
}

}  // namespace engine
