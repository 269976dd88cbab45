#pragma once
// The vertices a graphic builds its mesh from. A graphic fills a VertexHelper in OnPopulateMesh;
// mesh effects (shadows, outlines) then read and rewrite it; the canvas copies it into the mesh
// its canvas renderer draws.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/math/math.h"

namespace engine {

class Mesh;

struct UIVertex {
  Vector3 position;
  Color color = Color::white();
  Vector2 uv0;
  Vector2 uv1;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  static UIVertex simpleVert() { return {}; }
};

class VertexHelper {
 public:
  void Clear();
  int currentVertCount() const { return static_cast<int>(verts_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }

  void AddVert(Vector3 position, Color color, Vector2 uv0);
  void AddVert(Vector3 position, Color color, Vector2 uv0, Vector2 uv1, Vector3 normal, Vector4 tangent);
  void AddVert(const UIVertex& v);
  // Indices of vertices already added; an index out of range is refused (logged).
  void AddTriangle(int a, int b, int c);
  // Four vertices in order (bottom left, top left, top right, bottom right) as two triangles.
  void AddUIVertexQuad(const std::array<UIVertex, 4>& quad);
  // Replaces the content with a triangle list: every three vertices one triangle.
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);

  void PopulateUIVertex(UIVertex& v, int i) const;
  void SetUIVertex(const UIVertex& v, int i);
  // The content as a triangle list (one entry per index), what mesh effects rewrite.
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;

  const std::vector<UIVertex>& vertices() const { return verts_; }
  const std::vector<int32_t>& indices() const { return indices_; }
  // Copies the content into a mesh (positions, colours, uv0, normals; one sub-mesh).
  void FillMesh(Mesh& mesh) const;

 private:
  std::vector<UIVertex> verts_;
  std::vector<int32_t> indices_;
};

}  // namespace engine

namespace engine {

// A component that rewrites the vertices of the graphic on its object after the graphic filled
// them (shadows, outlines); run in component order.
class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

}  // namespace engine
