// Engine.StaticBatchingUtility as scripts see it (BindEngine, position 10, with the materials).
#include "engine/lua/lua.h"
#include "engine/render/static_batching.h"

namespace engine::lua {
namespace {

// Empty, because the script class has only static functions and needs no instance data.
struct StaticBatchingTag {};

// Both functions are called Combine and differ in their arguments: a root alone, or a list and a
// root.
void BindStaticBatching(lua_State* L) {
  ClassBuilder<StaticBatchingTag>(L, "Engine.StaticBatchingUtility")
      .Static("Combine", [](SceneObject* staticBatchRoot) { return StaticBatchingUtility::Combine(staticBatchRoot); },
              "staticBatchRoot -> batches", "the renderers marked static on and under the root, combined under it")
      .Static("Combine", [](std::vector<SceneObject*> gos, SceneObject* staticBatchRoot) {
        // Returns the number of batches made, not of renderers combined; 0 means nothing was
        // eligible.
        return StaticBatchingUtility::Combine(gos, staticBatchRoot);
      }, "gos, staticBatchRoot -> batches", "the listed objects' renderers, combined under the root (nil: the world)");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 10, BindStaticBatching)

}  // namespace engine::lua
