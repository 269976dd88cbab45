// Engine.Component and Engine.Behaviour as scripts see them (BindEngine, position 3).
#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

// Binds the members shared by components first, then the timed calls that only behaviours have.
void BindComponent(lua_State* L) {
  ClassBuilder<Component>(L)
      .Property("sceneObject", &Component::sceneObject)
      .Property("node", &Component::node)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("GetComponent", [](Component* c, const TypeInfo* t) {
        // A component without a scene object gives nullptr.
        return c->sceneObject() ? c->sceneObject()->GetComponent(*t) : nullptr;
      }, "type")
      // The Lua routine starter: the function runs as a coroutine resumed once per frame.
      .Method("StartRoutine", [](Component* c, lua_State* L, LuaFunction f) {
        // Goes straight to the scheduler, since StartRoutine in C++ belongs to Behaviour and this
        // must also work for plain components. The routine is filed under the component's handle,
        // so StopAllRoutines ends it along with those started from C++. No routine handle is
        // returned to the script.
        RoutineScheduler::Start(c->handle(), std::make_unique<LuaRoutineBody>(std::move(f)));
      }, "routine", "runs the function as a coroutine resumed once per frame; what it yields is its wait")
      .Method("StopAllRoutines", [](Component* c) { RoutineScheduler::StopAll(c->handle()); });
  // CancelInvoke and IsInvoking are overloaded, so lambdas pick the version: without an argument
  // it covers all timed calls of the behaviour, with a name only that method's.
  ClassBuilder<Behaviour>(L)
      .Method("Invoke", &Behaviour::Invoke, "methodName, delay")
      .Method("InvokeRepeating", &Behaviour::InvokeRepeating, "methodName, delay, rate")
      .Method("CancelInvoke", [](Behaviour* b) { b->CancelInvoke(); })
      .Method("CancelInvoke", [](Behaviour* b, const std::string& m) { b->CancelInvoke(m); }, "methodName")
      .Method("IsInvoking", [](Behaviour* b) { return b->IsInvoking(); })
      .Method("IsInvoking", [](Behaviour* b, const std::string& m) { return b->IsInvoking(m); }, "methodName");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 3, BindComponent)

}  // namespace engine::lua
