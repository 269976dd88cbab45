#pragma once
// Static batching: the meshes of renderers that stay where they are, combined by material into one
// mesh each, so that a map's scenery costs a few draws instead of one per object.
//
// Combining takes each renderer's mesh into the batch as it stands in the batch root's frame; the
// batch then follows the root (moving the root moves it) while moving a batched object no longer
// moves its geometry, as the renderer no longer draws by itself. A batch draws, in one draw, the
// geometry of those of its renderers that are enabled and active; disabling, deactivating or
// destroying one takes its part out. Renderers are grouped by material, layer, lightmap, sorting
// layer and order; those with a property block, those whose mesh follows the camera and those
// already batched are left as they are. A batched mesh holds at most 65,535 vertices; a group
// with more becomes several.
#include <memory>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class Renderer;

class StaticBatchingUtility {
 public:
  static constexpr int kMaxBatchVertices = 65535;
  // Combines the mesh renderers marked static (Renderer::isStatic) on root and everything below it,
  // under root. Returns how many batched meshes were made.
  static int Combine(SceneObject* root);
  // Combines the mesh renderers of the objects given (marked static or not; their children only
  // when listed too), in their order, under staticBatchRoot; null: in the world.
  static int Combine(const std::vector<SceneObject*>& objects, SceneObject* staticBatchRoot);
};

// One batched mesh as the render layer draws it (render_system.cpp).
struct StaticBatch {
  bool hasRoot = false;
  ObjectHandle root;  // the scene object whose placement the batch follows
  std::shared_ptr<Mesh> mesh;
  std::shared_ptr<Material> material;
  int layer = 0;
  struct Member {
    ObjectHandle renderer;
    size_t first = 0, count = 0;  // its triangles' indices within `indices`
  };
  std::vector<Member> members;
  std::vector<int32_t> indices;  // every member's, in order
  const Renderer* drawnAs = nullptr;  // an enabled member: the sorting and lightmap the draw carries
  bool dirty = true;                  // members came or went: the drawn indices are made again
  // Rebuilds the drawn indices from the members enabled and active now.
  void Refresh();
};

}  // namespace engine
