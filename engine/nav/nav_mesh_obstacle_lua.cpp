// Engine.NavMeshObstacle as scripts see it (BindEngine, position 6, with the navigation mesh): its
// shape, centre, size, radius, height and carving come from its reflected properties.
#include "engine/lua/lua.h"
#include "engine/lua/lua_runtime.h"
#include "engine/nav/nav_mesh_obstacle.h"

namespace engine::lua {
namespace {

void BindNavMeshObstacle(lua_State* L) {
  RegisterEnum(L, "Engine.NavMeshObstacleShape", {{"Capsule", 0}, {"Box", 1}});
  ClassBuilder<NavMeshObstacle>(L).Property("isCarving", &NavMeshObstacle::isCarving,
                                            "enabled, active and carving: cutting the mesh now");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 6, BindNavMeshObstacle)

}  // namespace engine::lua
