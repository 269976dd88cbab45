// Engine.NavMesh's queries as scripts see them (BindEngine, position 6).
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

// Navigation meshes come with the navigation module; until then both queries say so.
int LuaSamplePosition(lua_State* L) {
  if (lua_gettop(L) != 4 || !AllNumbers(L, 1, 4)) return RaiseText(L, kNoMatch);
  return RaiseText(L, "navigation is not available yet (Engine.NavMesh.SamplePosition)");
}
int LuaCalculatePath(lua_State* L) {
  if (lua_gettop(L) != 7 || !AllNumbers(L, 1, 7)) return RaiseText(L, kNoMatch);
  return RaiseText(L, "navigation is not available yet (Engine.NavMesh.CalculatePath)");
}

void BindNavMesh(lua_State* L) {
  struct NavTag {};
  ClassBuilder<NavTag>(L, "Engine.NavMesh")
      .Raw("SamplePosition", LuaSamplePosition,
           "x: number, z: number, maxDistance: number, areaMask: integer -> hit: boolean, hitX: number?, hitZ: number?",
           "samples at height 0")
      .Raw("CalculatePath", LuaCalculatePath,
           "fromX: number, fromY: number, fromZ: number, toX: number, toY: number, toZ: number, areaMask: integer -> "
           "found: boolean, corners: table?",
           "corners at keys 1..n, each {x, y, z}");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 6, BindNavMesh)

}  // namespace engine::lua
