// Engine.SceneObject as scripts see it (BindEngine, position 2).
#include "engine/core/node.h"
#include "engine/core/scene_object.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

// New is bound twice: with a name that may be left out, or with a name and a type. Optional
// arguments get their defaults in the lambdas, because the C++ defaults do not carry over to a
// bound function.
void BindSceneObject(lua_State* L) {
  ClassBuilder<SceneObject>(L)
      .Static("New", [](std::optional<std::string> name) { return SceneObject::Create(name.value_or("SceneObject")); }, "name")
      .Static("New", [](const std::string& name, const TypeInfo* type) {
        // A node kind (Engine.RectNode for UI objects) becomes the object's node; anything else is added.
        if (type && type->IsSubclassOf(Node::StaticType())) return SceneObject::Create(name, *type);
        SceneObject* so = SceneObject::Create(name);
        // The object is already active, so the component wakes here, before the script receives
        // the object, unless an ActivationBatch is open. A type that AddComponent refuses is
        // logged, and the script still gets the object without it.
        if (type) so->AddComponent(*type);
        return so;
      }, "name, type", "an object with that node kind (Engine.RectNode) or that component")
      .Static("Find", [](const std::string& path) { return SceneObject::Find(path); }, "path")
      .Property("node", &SceneObject::node)
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Method("SetActive", &SceneObject::SetActive, "value")
      .Method("AddComponent", [](SceneObject* s, const TypeInfo* t) { return s->AddComponent(*t); }, "type")
      .Method("GetComponent", [](SceneObject* s, const TypeInfo* t) { return s->GetComponent(*t); }, "type")
      .Method("GetComponents", [](SceneObject* s, const TypeInfo* t) { return s->GetComponents(*t); }, "type")
      .Method("GetComponentInChildren", [](SceneObject* s, const TypeInfo* t, std::optional<bool> inactive) {
        // Left out, the flag means false, so inactive branches are skipped.
        return s->GetComponentInChildren(*t, inactive.value_or(false));
      }, "type, includeInactive")
      .Method("GetComponentsInChildren", [](SceneObject* s, const TypeInfo* t, std::optional<bool> inactive) {
        return s->GetComponentsInChildren(*t, inactive.value_or(false));
      }, "type, includeInactive")
      .Method("SendMessage", [](SceneObject* s, const std::string& m, std::optional<std::string> arg) {
        // A missing value reaches the method as an empty string. The result tells whether a
        // component has the method, not whether the call succeeded.
        return s->SendMessage(m, arg.value_or(""));
      }, "methodName, value");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 2, BindSceneObject)

}  // namespace engine::lua
