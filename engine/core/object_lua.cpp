// Engine.Object as scripts see it (BindEngine, position 1).
#include "engine/core/instantiate.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

// Engine.Object.Destroy(obj) / Destroy(obj, delay): a node takes its whole scene object.
int LuaDestroy(lua_State* L) {
  int n = lua_gettop(L);
  bool isObject = false;
  Object* o = (n == 1 || n == 2) ? ToObject(L, 1, nullptr, &isObject) : nullptr;
  // isObject tells a value of the wrong type, which is an error, from an object already destroyed,
  // which is accepted below. Checking lua_type refuses numeric strings such as "2", which
  // lua_tonumber would convert.
  if (!isObject || (n == 2 && lua_type(L, 2) != LUA_TNUMBER)) return RaiseText(L, kNoMatch);
  float delay = n == 2 ? static_cast<float>(lua_tonumber(L, 2)) : 0.0f;
  return Guard(L, [&] {
    if (!o) return 0;  // already destroyed
    // Swapping the node for its scene object makes the destruction cover the whole object, not one
    // component of it.
    if (auto* node = dynamic_cast<Node*>(o)) o = node->sceneObject();
    Object::Destroy(o, delay);
    return 0;
  });
}

// The Lua functions here work on whole scene objects where C++ would take the exact object passed,
// so Destroy and DestroyImmediate both replace a node first.
void BindObject(lua_State* L) {
  ClassBuilder<Object>(L)
      .Property("name", [](Object* o) { return o->name(); }, [](Object* o, std::string n) { o->SetName(std::move(n)); })
      .Method("GetInstanceID", &Object::GetInstanceID)
      .Raw("Destroy", LuaDestroy, "obj: Engine.Object, delay?: number",
           "a node takes its whole scene object; with a delay, at the end of that many seconds")
      .Static("DestroyImmediate", [](Object* o) {
        if (!o) return;
        if (auto* node = dynamic_cast<Node*>(o)) o = node->sceneObject();
        Object::DestroyImmediate(o);
      }, "obj")
      // A destroyed object (or nil) is null: userdata stay truthy in Lua, so scripts ask.
      .Static("IsNull", [](lua_State* L, LuaRef) {
        bool m = false;
        return lua_isnoneornil(L, 1) || ToObject(L, 1, nullptr, &m) == nullptr;
      }, "value", "true for nil and for a destroyed object")
      .Static("Instantiate", [](SceneObject* original, std::optional<Node*> parent, std::optional<bool> stays) {
        // worldPositionStays defaults to false here, while Node's SetParent defaults to true: a
        // clone keeps its local values under the new parent unless the script asks otherwise.
        return original ? Instantiate(original, parent.value_or(nullptr), stays.value_or(false)) : nullptr;
      }, "original, parent, worldPositionStays");
}

}  // namespace

// Position 1 comes before Node's binder at position 4.
ORVAN_LUA_BIND(BindEngine, 1, BindObject)

}  // namespace engine::lua
