// Engine.NavMesh and its path, hit, data and data-instance classes as scripts see them (BindEngine,
// position 6). SamplePosition and CalculatePath keep the number forms scripts call; the vector
// forms of the navigation mesh are native.
#include "engine/lua/lua.h"
#include "engine/lua/lua_runtime.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"

namespace engine::lua {

// A hit crosses to scripts by value: Push copies it into a fresh table, so a script changing the
// table changes nothing native.
template <>
struct LuaType<NavMeshHit> {
  static void Push(lua_State* L, const NavMeshHit& h) {
    lua_createtable(L, 0, 5);
    LuaType<Vector3>::Push(L, h.position);
    lua_setfield(L, -2, "position");
    LuaType<Vector3>::Push(L, h.normal);
    lua_setfield(L, -2, "normal");
    lua_pushnumber(L, h.distance);
    lua_setfield(L, -2, "distance");
    lua_pushinteger(L, h.mask);
    lua_setfield(L, -2, "mask");
    lua_pushboolean(L, h.hit);
    lua_setfield(L, -2, "hit");
    // BindNavMesh files the class table in valueMetaRefs under this same string, so the two
    // spellings have to change together.
    SetValueMetatable(L, "Engine.NavMeshHit");
  }
  static bool Is(lua_State*, int) { return false; }  // results only
  // Raises for whatever value is given, in step with Is, so a bound function cannot take a hit as
  // an argument.
  static NavMeshHit Check(lua_State* L, int i) { ThrowArgError(L, i, Name()); }
  static std::string Name() { return "Engine.NavMeshHit"; }
};

// Paths and data instances belong to the scripts holding them: boxed, freed with their userdata.
template <typename T>
struct BoxedShared {
  // An empty pointer becomes nil rather than a box around null, so the property and method lambdas
  // below can dereference what they are given.
  static void Push(lua_State* L, std::shared_ptr<T> v, const char* name) {
    if (!v)
      lua_pushnil(L);
    else
      PushBox(L, std::move(v), name, true);
  }
  // None and nil give a null pointer, not an error, so each function taking one has to test it.
  // Any other wrong value raises. The copy returned shares ownership, which keeps the object alive
  // for the call even if the script drops its userdata.
  static std::shared_ptr<T> Check(lua_State* L, int i, const char* name) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (auto* p = ToBox<std::shared_ptr<T>>(L, i)) return *p;
    ThrowArgError(L, i, name);
  }
};

template <>
struct LuaType<std::shared_ptr<NavMeshPath>> {
  static void Push(lua_State* L, std::shared_ptr<NavMeshPath> p) { BoxedShared<NavMeshPath>::Push(L, std::move(p), Name().c_str()); }
  // Nil counts as a match here because Check accepts it too; the two have to agree.
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || ToBox<std::shared_ptr<NavMeshPath>>(L, i); }
  static std::shared_ptr<NavMeshPath> Check(lua_State* L, int i) { return BoxedShared<NavMeshPath>::Check(L, i, "Engine.NavMeshPath"); }
  static std::string Name() { return "Engine.NavMeshPath"; }
};

template <>
struct LuaType<std::shared_ptr<NavMeshDataInstance>> {
  static void Push(lua_State* L, std::shared_ptr<NavMeshDataInstance> p) {
    BoxedShared<NavMeshDataInstance>::Push(L, std::move(p), Name().c_str());
  }
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || ToBox<std::shared_ptr<NavMeshDataInstance>>(L, i); }
  static std::shared_ptr<NavMeshDataInstance> Check(lua_State* L, int i) {
    return BoxedShared<NavMeshDataInstance>::Check(L, i, "Engine.NavMeshDataInstance");
  }
  static std::string Name() { return "Engine.NavMeshDataInstance"; }
};

namespace {

// Paths of the number form snap both ends to the mesh within this distance first.
constexpr float kSnapDistance = 1.0f;

// The point is placed at height 0 whatever the ground's height, and the y found is not returned. A
// hit returns true, x and z; a miss returns false alone, so a script's hitX and hitZ are nil.
int LuaSamplePosition(lua_State* L) {
  // The argument count must match exactly, and the mask must be a Lua integer: 1.0 is refused
  // although it is a number.
  if (lua_gettop(L) != 4 || !AllNumbers(L, 1, 4) || !lua_isinteger(L, 4)) return RaiseText(L, kNoMatch);
  NavMeshHit hit;
  Vector3 at(static_cast<float>(lua_tonumber(L, 1)), 0, static_cast<float>(lua_tonumber(L, 2)));
  if (!NavMesh::SamplePosition(at, &hit, static_cast<float>(lua_tonumber(L, 3)),
                               static_cast<int>(lua_tointeger(L, 4)))) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, 1);
  lua_pushnumber(L, hit.position.x);
  lua_pushnumber(L, hit.position.z);
  return 3;
}

// Both ends are sampled first and the path then runs between the sampled points, so its corners
// may start and end up to kSnapDistance from what the script passed.
int LuaCalculatePath(lua_State* L) {
  if (lua_gettop(L) != 7 || !AllNumbers(L, 1, 7) || !lua_isinteger(L, 7)) return RaiseText(L, kNoMatch);
  auto num = [L](int i) { return static_cast<float>(lua_tonumber(L, i)); };
  const int mask = static_cast<int>(lua_tointeger(L, 7));
  NavMeshHit from, to;
  NavMeshPath path;
  // The mask also applies to the snapping, so neither end lands on an area the path may not use.
  // The first step that fails ends the chain, and the script gets a lone false.
  if (!NavMesh::SamplePosition({num(1), num(2), num(3)}, &from, kSnapDistance, mask) ||
      !NavMesh::SamplePosition({num(4), num(5), num(6)}, &to, kSnapDistance, mask) ||
      !NavMesh::CalculatePath(from.position, to.position, mask, &path)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, 1);
  lua_createtable(L, static_cast<int>(path.corners.size()), 0);
  for (size_t i = 0; i < path.corners.size(); ++i) {
    const Vector3& c = path.corners[i];
    // Corners here are plain tables without a value metatable, unlike the vectors LuaType<Vector3>
    // pushes.
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, c.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, c.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, c.z);
    lua_setfield(L, -2, "z");
    // Stores the corner and pops it, leaving the list on top for the next round. Lua lists start
    // at 1, so corners[0] goes to key 1.
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 2;
}

using HitResult = std::tuple<bool, NavMeshHit>;

void BindNavMesh(lua_State* L) {
  ClassBuilder<NavMeshHit> hit(L, "Engine.NavMeshHit");
  // The class table serves as its own __index, so hit tables find the class's members through it.
  // The copy is used up by setfield and the original by luaL_ref, which leaves the stack as it
  // was.
  lua_rawgeti(L, LUA_REGISTRYINDEX, hit.luaClass()->tableRef);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  RuntimeOf(L)->valueMetaRefs["Engine.NavMeshHit"] = luaL_ref(L, LUA_REGISTRYINDEX);

  // The numbers must equal those of NavMeshPathStatus, because the status property below hands out
  // the enum cast to int.
  RegisterEnum(L, "Engine.NavMeshPathStatus", {{"PathComplete", 0}, {"PathPartial", 1}, {"PathInvalid", 2}});

  using Path = std::shared_ptr<NavMeshPath>;
  // The lambdas get a pointer to the shared_ptr inside the box, hence the double dereference.
  // corners returns a copy, so editing the list in a script leaves the path alone.
  ClassBuilder<Path>(L, "Engine.NavMeshPath")
      .Static("New", [] { return std::make_shared<NavMeshPath>(); }, "-> path")
      .Property("corners", [](Path* p) { return (*p)->corners; }, "the corners from start to end")
      .Property("status", [](Path* p) { return static_cast<int>((*p)->status); }, "an Engine.NavMeshPathStatus")
      .Method("ClearCorners", [](Path* p) { (*p)->ClearCorners(); });

  ClassBuilder<NavMeshData>(L)
      .Property("tileCount", [](NavMeshData* d) { return d->tileCount; })
      .Property("tiled", [](NavMeshData* d) { return d->tiled; }, "a tile set rather than one tile")
      .Property("carvable", [](NavMeshData* d) { return d->carvable; }, "a tile cache: obstacles carve it");

  using Instance = std::shared_ptr<NavMeshDataInstance>;
  ClassBuilder<Instance>(L, "Engine.NavMeshDataInstance")
      .Property("valid", [](Instance* i) { return (*i)->valid(); }, "added and not removed yet")
      .Method("Remove", [](Instance* i) { (*i)->Remove(); });

  struct NavTag {};
  ClassBuilder<NavTag>(L, "Engine.NavMesh")
      .Constant("AllAreas", NavMesh::AllAreas)
      .Raw("SamplePosition", LuaSamplePosition,
           "x: number, z: number, maxDistance: number, areaMask: integer -> hit: boolean, hitX: number?, hitZ: number?",
           "the mesh point nearest to (x, 0, z) within maxDistance")
      .Raw("CalculatePath", LuaCalculatePath,
           "fromX: number, fromY: number, fromZ: number, toX: number, toY: number, toZ: number, areaMask: integer -> "
           "found: boolean, corners: table?",
           "both ends snap to the mesh within 1; corners at keys 1..n, each {x, y, z}; a partial path counts as found")
      .Static("Raycast", [](Vector3 sourcePosition, Vector3 targetPosition, int areaMask) -> HitResult {
        // The hit is returned either way: with blocked false it describes the point reached.
        NavMeshHit h;
        bool stopped = NavMesh::Raycast(sourcePosition, targetPosition, &h, areaMask);
        return {stopped, h};
      }, "sourcePosition, targetPosition, areaMask -> blocked, hit",
              "walks the surface; blocked is false when the target is reached")
      .Static("AddNavMeshData", [](NavMeshData* navMeshData) {
        if (!navMeshData) throw LuaError("AddNavMeshData: navMeshData is nil");
        // Damaged bytes make this throw std::runtime_error; no instance is returned.
        return NavMesh::AddNavMeshData(*navMeshData);
      }, "navMeshData -> instance")
      .Static("RemoveNavMeshData", [](std::shared_ptr<NavMeshDataInstance> handle) {
        // A nil handle is ignored, whereas adding nil data raises.
        if (handle) NavMesh::RemoveNavMeshData(*handle);
      }, "handle")
      .Static("CalculatePathInto", [](Vector3 sourcePosition, Vector3 targetPosition, int areaMask,
                                      std::shared_ptr<NavMeshPath> path) {
        if (!path) throw LuaError("CalculatePath: path is nil");
        // Unlike the number form, this adds no snapping of its own and lets the script tell a
        // partial path from a complete one by its status.
        return NavMesh::CalculatePath(sourcePosition, targetPosition, areaMask, path.get());
      }, "sourcePosition, targetPosition, areaMask, path -> found", "fills path with corners and status")
      .Static("RemoveAllNavMeshData", &NavMesh::RemoveAllNavMeshData);
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 6, BindNavMesh)

}  // namespace engine::lua
