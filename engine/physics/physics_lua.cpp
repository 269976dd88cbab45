// Engine.Physics (the queries) and Engine.RaycastHit as scripts see them (BindEngine, position 30).
#include "engine/physics/physics_lua.h"

#include "engine/lua/lua_runtime.h"

namespace engine::lua {

// Builds a new table for each hit. Every value is pushed above the table and lua_setfield pops it
// again, so the table is at -2 each time and is all that stays on the stack.
void LuaType<RaycastHit>::Push(lua_State* L, const RaycastHit& h) {
  lua_createtable(L, 0, 6);
  LuaType<Vector3>::Push(L, h.point);
  lua_setfield(L, -2, "point");
  LuaType<Vector3>::Push(L, h.normal);
  lua_setfield(L, -2, "normal");
  lua_pushnumber(L, h.distance);
  lua_setfield(L, -2, "distance");
  // Collider and node are both read through the Ref at this moment, so a collider destroyed since
  // the cast gives null for both.
  LuaType<Collider*>::Push(L, h.collider.get());
  lua_setfield(L, -2, "collider");
  LuaType<Node*>::Push(L, h.node());
  lua_setfield(L, -2, "node");
  // Passed on as the C++ index, counted from 0 and not shifted to Lua's counting from 1; -1 means
  // that no triangle was reported.
  lua_pushinteger(L, h.triangleIndex);
  lua_setfield(L, -2, "triangleIndex");
  // The name has to match the key under which BindPhysics stores the metatable in valueMetaRefs.
  SetValueMetatable(L, "Engine.RaycastHit");
}

namespace {

// Stand in for arguments a script leaves out of the ray casts. The overlaps fall back to
// kAllLayers instead, so by default they find colliders in layer 2, which rays pass.
constexpr float kInf = Physics::kInfinity;
constexpr int kDefault = Physics::kDefaultRaycastLayers;

// Fills the script's table in place, entries 1 .. its length: the count written.
int RaycastIntoTable(lua_State* L, const Ray& ray, const LuaRef& results, float maxDistance, int layerMask) {
  results.Push(L);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    throw LuaError("RaycastNonAlloc: results must be a table");
  }
  // An absolute index, because each hit pushed below moves the table away from -1.
  int t = lua_gettop(L);
  // The raw length sets how many hits are wanted, so the script has to fill the table beforehand:
  // an empty one gives 0. With 3 entries and 5 colliders on the ray, the nearest 3 are written;
  // with 1 collider, entries 2 and 3 keep their old values.
  std::vector<RaycastHit> hits(lua_rawlen(L, t));
  int n = Physics::RaycastNonAlloc(ray, hits, maxDistance, layerMask);
  for (int k = 0; k < n; ++k) {
    LuaType<RaycastHit>::Push(L, hits[static_cast<size_t>(k)]);
    // Pops the hit and stores it without metamethods, moving from C++'s 0 to Lua's 1.
    lua_rawseti(L, t, k + 1);
  }
  lua_pop(L, 1);
  return n;
}

void BindPhysics(lua_State* L) {
  // Hits are plain tables whose metatable is the class table (for tostring and type names).
  ClassBuilder<RaycastHit> hit(L, "Engine.RaycastHit");
  // The class table becomes its own __index, so a field missing from a hit is looked up in the
  // class. lua_setfield pops the copy and luaL_ref the table itself, which leaves the stack as it
  // was.
  lua_rawgeti(L, LUA_REGISTRYINDEX, hit.luaClass()->tableRef);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  RuntimeOf(L)->valueMetaRefs["Engine.RaycastHit"] = luaL_ref(L, LUA_REGISTRYINDEX);

  // A name registered twice has one form taking a Ray and one taking origin and direction; both
  // end in the same Physics call.
  ClassBuilder<Physics>(L, "Engine.Physics")
      .Constant("DefaultRaycastLayers", Physics::kDefaultRaycastLayers)
      .Constant("AllLayers", Physics::kAllLayers)
      .Constant("IgnoreRaycastLayer", Physics::kIgnoreRaycastLayer)
      .Static("Raycast", [](Ray ray, std::optional<float> maxDistance, std::optional<int> layerMask) {
        // Stays at its defaults on a miss, and ToHitResult then returns nil in its place.
        RaycastHit h;
        bool hit = Physics::Raycast(ray, &h, maxDistance.value_or(kInf), layerMask.value_or(kDefault));
        return ToHitResult(hit, h);
      }, "ray, maxDistance, layerMask -> hit, hitInfo", "the nearest hit; hitInfo is nil when there is none")
      .Static("Raycast", [](Vector3 origin, Vector3 direction, std::optional<float> maxDistance, std::optional<int> layerMask) {
        RaycastHit h;
        bool hit = Physics::Raycast(Ray(origin, direction), &h, maxDistance.value_or(kInf), layerMask.value_or(kDefault));
        return ToHitResult(hit, h);
      }, "origin, direction, maxDistance, layerMask -> hit, hitInfo")
      .Static("RaycastAll", [](Ray ray, std::optional<float> maxDistance, std::optional<int> layerMask) {
        return Physics::RaycastAll(ray, maxDistance.value_or(kInf), layerMask.value_or(kDefault));
      }, "ray, maxDistance, layerMask -> hits", "every collider along the ray, nearest first")
      .Static("RaycastAll", [](Vector3 origin, Vector3 direction, std::optional<float> maxDistance, std::optional<int> layerMask) {
        return Physics::RaycastAll(Ray(origin, direction), maxDistance.value_or(kInf), layerMask.value_or(kDefault));
      }, "origin, direction, maxDistance, layerMask -> hits")
      .Static("RaycastNonAlloc", [](lua_State* L, Ray ray, LuaRef results, std::optional<float> maxDistance,
                                    std::optional<int> layerMask) {
        return RaycastIntoTable(L, ray, results, maxDistance.value_or(kInf), layerMask.value_or(kDefault));
      }, "ray, results: table, maxDistance, layerMask -> count",
              "the nearest hits into results[1 .. #results], nearest first")
      .Static("OverlapSphere", [](Vector3 center, float radius, std::optional<int> layerMask) {
        return Physics::OverlapSphere(center, radius, layerMask.value_or(Physics::kAllLayers));
      }, "position, radius, layerMask -> colliders")
      .Static("OverlapBox", [](Vector3 center, Vector3 halfExtents, std::optional<Quaternion> orientation,
                               std::optional<int> layerMask) {
        return Physics::OverlapBox(center, halfExtents, orientation.value_or(Quaternion::identity()),
                                   layerMask.value_or(Physics::kAllLayers));
      }, "center, halfExtents, orientation, layerMask -> colliders");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 30, BindPhysics)

}  // namespace engine::lua
