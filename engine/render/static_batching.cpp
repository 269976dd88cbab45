/*
 * Turns lists of renderers into batched meshes and keeps the triangles a batch draws in step with
 * its renderers. Both Combine overloads feed CombineRenderers: Gather sorts sub-meshes into
 * groups, Build turns a group into one or more StaticBatch objects and hands them to RenderSystem,
 * and only then are the renderers marked as batched. Vertices are moved into the root's frame
 * once, while building. Afterwards Refresh picks the index ranges of the active members and leaves
 * the vertices alone.
 */
#include "engine/render/static_batching.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_system.h"
#include "engine/render/renderer.h"

namespace engine {
namespace {

// One sub-mesh of one renderer, on its way into a batch.
struct Piece {
  Renderer* renderer;
  const Mesh* mesh;
  int subMesh;
  Matrix4x4 toBatch;  // the renderer's mesh space to the batch root's
};

// Pieces that one draw can cover. `material` is the pointer compared, while `shared` owns the
// material and passes it on to the batch.
struct Group {
  const Material* material;
  std::shared_ptr<Material> shared;
  int layer, lightmapIndex, sortingLayerID, sortingOrder;
  Vector4 lightmapScaleOffset;
  std::vector<Piece> pieces;
  bool Takes(const Renderer& r, const Material* m) const {
    const Vector4& o = r.lightmapScaleOffset;
    // The lightmap placement and sorting must match exactly, because the draw takes them from a
    // single member (drawnAs).
    return material == m && layer == r.sceneObject()->layer && lightmapIndex == r.lightmapIndex &&
           sortingLayerID == r.sortingLayerID && sortingOrder == r.sortingOrder && o.x == lightmapScaleOffset.x &&
           o.y == lightmapScaleOffset.y && o.z == lightmapScaleOffset.z && o.w == lightmapScaleOffset.w;
  }
};

// Determinant of the upper 3x3 part; translation plays no part. Its sign tells whether the matrix
// mirrors: a scale of (-1, 1, 1) gives -1, and (-1, -1, 1) gives 1.
float Determinant3(const Matrix4x4& m) {
  return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[2][1] * m.m[1][2]) -
         m.m[1][0] * (m.m[0][1] * m.m[2][2] - m.m[2][1] * m.m[0][2]) +
         m.m[2][0] * (m.m[0][1] * m.m[1][2] - m.m[1][1] * m.m[0][2]);
}

void Gather(Renderer* r, const Matrix4x4& rootInverse, std::vector<Group>& groups) {
  auto* mr = dynamic_cast<MeshRenderer*>(r);
  if (!mr || r->staticBatched || !r->isActiveAndEnabled() || r->HasPropertyBlock() || r->needsCameraPrepare) return;
  const Mesh* mesh = mr->drawnMesh();
  // Build relies on the size limit here: it could not fit a larger mesh into even an empty batch,
  // so its outer loop would never advance.
  if (!mesh || mesh->vertices.empty() || mesh->subMeshCount() == 0 || mesh->vertexCount() > StaticBatchingUtility::kMaxBatchVertices)
    return;
  Matrix4x4 toBatch = rootInverse * r->cachedWorld();
  for (size_t i = 0; i < r->materials.size(); ++i) {
    const std::shared_ptr<Material>& mat = r->materials[i];
    if (!mat) continue;
    // There is one piece per material slot, and slots past the last sub-mesh draw that one again:
    // three materials on two sub-meshes give sub-meshes 0, 1, 1.
    Piece p{r, mesh, std::min(static_cast<int>(i), mesh->subMeshCount() - 1), toBatch};
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.Takes(*r, mat.get()); });
    if (g == groups.end()) {
      groups.push_back({mat.get(), mat, r->sceneObject()->layer, r->lightmapIndex, r->sortingLayerID, r->sortingOrder,
                        r->lightmapScaleOffset, {}});
      // push_back may have moved the groups, so the iterator is taken anew.
      g = groups.end() - 1;
    }
    g->pieces.push_back(p);
  }
}

// One group's pieces into batches of at most kMaxBatchVertices vertices each.
int Build(const Group& g, ObjectHandle root, bool hasRoot) {
  int made = 0;
  size_t at = 0;
  while (at < g.pieces.size()) {
    auto batch = std::make_shared<StaticBatch>();
    batch->hasRoot = hasRoot;
    batch->root = root;
    batch->material = g.shared;
    batch->layer = g.layer;
    auto mesh = std::make_shared<Mesh>();
    mesh->SetName("Combined Mesh");
    // Streams the pieces lack are filled, so that every vertex has each stream any piece has.
    size_t end = at, vertices = 0;
    bool normals = false, uv = false, colors = false;
    // Takes pieces in order while they fit. With 40000, 20000 and 10000 vertices the first batch
    // stops at 60000, as 70000 would pass the limit, and the third piece opens the next batch. A
    // piece counts its whole mesh, whichever sub-mesh it uses.
    while (end < g.pieces.size() && vertices + g.pieces[end].mesh->vertices.size() <= StaticBatchingUtility::kMaxBatchVertices) {
      const Mesh& m = *g.pieces[end].mesh;
      vertices += m.vertices.size();
      normals |= !m.normals.empty();
      uv |= !m.uv.empty();
      colors |= !m.colors.empty();
      ++end;
    }
    std::vector<Vector3> pos, nrm;
    std::vector<Vector2> uvs;
    std::vector<Color> cols;
    pos.reserve(vertices);
    for (; at < end; ++at) {
      const Piece& p = g.pieces[at];
      const Mesh& m = *p.mesh;
      // Position of this piece's first vertex in the combined mesh, added to its indices below.
      const int32_t base = static_cast<int32_t>(pos.size());
      for (const Vector3& v : m.vertices) pos.push_back(p.toBatch.MultiplyPoint(v));
      if (normals) {
        // normals go through the inverse transpose, so that scaling keeps them square to the surface
        Matrix4x4 inv = p.toBatch.Inverse();
        for (size_t i = 0; i < m.vertices.size(); ++i) {
          Vector3 n = i < m.normals.size() ? m.normals[i] : Vector3{0, 1, 0};
          // With a scale of 2 along x, the normal (1, 1, 0) becomes (0.5, 1, 0) before it is
          // brought back to unit length.
          Vector3 t{inv.m[0][0] * n.x + inv.m[0][1] * n.y + inv.m[0][2] * n.z,
                    inv.m[1][0] * n.x + inv.m[1][1] * n.y + inv.m[1][2] * n.z,
                    inv.m[2][0] * n.x + inv.m[2][1] * n.y + inv.m[2][2] * n.z};
          float len = t.magnitude();
          // A zero-length result cannot be normalised, so the mesh's own normal stays.
          nrm.push_back(len > 0 ? t * (1 / len) : n);
        }
      }
      if (uv)
        for (size_t i = 0; i < m.vertices.size(); ++i) uvs.push_back(i < m.uv.size() ? m.uv[i] : Vector2{0, 0});
      if (colors)
        for (size_t i = 0; i < m.vertices.size(); ++i) cols.push_back(i < m.colors.size() ? m.colors[i] : Color{1, 1, 1, 1});
      // a mirroring placement turns the triangles over; their corners swap to face the same way
      const bool mirrored = Determinant3(p.toBatch) < 0;
      StaticBatch::Member member{p.renderer->handle(), batch->indices.size(), 0};
      const auto& tris = m.subMeshes[static_cast<size_t>(p.subMesh)];
      for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        int32_t a = tris[t], b = tris[t + 1], c = tris[t + 2];
        // A triangle with an index outside its own mesh is dropped whole; once base is added, it
        // would reach into another piece's vertices.
        if (a < 0 || b < 0 || c < 0 || a >= m.vertexCount() || b >= m.vertexCount() || c >= m.vertexCount()) continue;
        if (mirrored) std::swap(b, c);
        batch->indices.insert(batch->indices.end(), {base + a, base + b, base + c});
      }
      // Measured after the loop, since dropped triangles make it smaller than the source list.
      member.count = batch->indices.size() - member.first;
      batch->members.push_back(member);
    }
    mesh->SetVertices(std::move(pos));
    if (normals) mesh->SetNormals(std::move(nrm));
    if (uv) mesh->SetUVs(std::move(uvs));
    if (colors) mesh->SetColors(std::move(cols));
    // The mesh has vertices but no triangles yet: a new batch starts dirty, and Refresh sets them.
    batch->mesh = std::move(mesh);
    RenderSystem::AddStaticBatch(std::move(batch));
    ++made;
  }
  return made;
}

int CombineRenderers(const std::vector<Renderer*>& renderers, SceneObject* root) {
  Matrix4x4 rootInverse = root ? root->node()->worldToLocalMatrix() : Matrix4x4::identity();
  std::vector<Group> groups;
  for (Renderer* r : renderers) Gather(r, rootInverse, groups);
  int made = 0;
  for (const Group& g : groups) made += Build(g, root ? root->handle() : ObjectHandle{}, root != nullptr);
  // Only renderers that gave at least one piece are marked; the others go on drawing by
  // themselves. One with several materials sits in several pieces, and the check handles it once.
  for (const Group& g : groups)
    for (const Piece& p : g.pieces)
      if (!p.renderer->staticBatched) {
        p.renderer->staticBatched = true;
        RenderSystem::MarkBoundsChanged(p.renderer);  // culling stops drawing it by itself
      }
  return made;
}

}  // namespace

void StaticBatch::Refresh() {
  dirty = false;
  drawnAs = nullptr;
  std::vector<int32_t> drawn;
  drawn.reserve(indices.size());
  for (const Member& m : members) {
    // Members are held by handle, so a destroyed renderer resolves to null and its range is left
    // out.
    auto* r = static_cast<Renderer*>(Object::Resolve(m.renderer));
    if (!r || !r->isActiveAndEnabled()) continue;
    // The first active member in batch order; with none active it stays null and the drawn list is
    // empty.
    if (!drawnAs) drawnAs = r;
    drawn.insert(drawn.end(), indices.begin() + static_cast<ptrdiff_t>(m.first),
                 indices.begin() + static_cast<ptrdiff_t>(m.first + m.count));
  }
  // The triangles are replaced only when they differ, which spares the mesh a change. A mesh
  // without a sub-mesh gets one even when nothing is drawn.
  if (mesh->subMeshCount() == 0 || mesh->subMeshes[0] != drawn) mesh->SetTriangles(std::move(drawn));
}

int StaticBatchingUtility::Combine(SceneObject* root) {
  if (!root) return 0;
  std::vector<Renderer*> marked;
  for (Component* c : root->GetComponentsInChildren(Renderer::StaticType()))
    if (static_cast<Renderer*>(c)->isStatic) marked.push_back(static_cast<Renderer*>(c));
  return CombineRenderers(marked, root);
}

int StaticBatchingUtility::Combine(const std::vector<SceneObject*>& objects, SceneObject* staticBatchRoot) {
  std::vector<Renderer*> listed;
  for (SceneObject* so : objects)
    if (so)
      for (Component* c : so->GetComponents(Renderer::StaticType())) listed.push_back(static_cast<Renderer*>(c));
  return CombineRenderers(listed, staticBatchRoot);
}

}  // namespace engine
