#pragma once
// Ray-cast hits as scripts see them: tables {point, normal, distance, collider, node,
// triangleIndex} with Engine.RaycastHit's metatable. For the physics glue files.
#include "engine/lua/lua.h"
#include "engine/physics/physics.h"

namespace engine::lua {

template <>
struct LuaType<RaycastHit> {
  static void Push(lua_State* L, const RaycastHit& h);
  static bool Is(lua_State*, int) { return false; }  // results only
  static RaycastHit Check(lua_State* L, int i) { ThrowArgError(L, i, Name()); }
  static std::string Name() { return "Engine.RaycastHit"; }
};

// The nearest hit or nil, as a ray cast's two results give it.
using HitResult = std::tuple<bool, std::optional<RaycastHit>>;
inline HitResult ToHitResult(bool hit, const RaycastHit& h) {
  return {hit, hit ? std::optional<RaycastHit>(h) : std::nullopt};
}

}  // namespace engine::lua
