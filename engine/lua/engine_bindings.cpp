// The engine classes as scripts see them: BindEngine (0) and BindEngineUI (1). Reflection gives
// every declared field, property and method; what follows adds the members that the
// declarations cannot state (statics, functions with arguments and results) and the
// hand-written functions that read the Lua stack themselves.
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/lua/lua.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "engine/ui/ui_basic.h"

namespace engine::lua {
namespace {

// Shared by the hand-written functions below for a wrong count or type of arguments.
constexpr const char* kNoMatch = "No matched override function to call";

// The exact text, without a position prefix, like the errors of generated bindings.
int Raise(lua_State* L, const char* text) {
  // lua_error adds no position, whereas luaL_error would put one in front. It does not return; the
  // int result only lets callers write "return Raise(...)".
  lua_pushstring(L, text);
  return lua_error(L);
}

// Checks slots from..to, both included. lua_type is strict: the string "12" is refused here,
// though lua_isnumber would accept it.
bool AllNumbers(lua_State* L, int from, int to) {
  for (int i = from; i <= to; ++i)
    if (lua_type(L, i) != LUA_TNUMBER) return false;
  return true;
}

// Engine.Object.Destroy(obj) / Destroy(obj, delay): a node takes its whole scene object.
int LuaDestroy(lua_State* L) {
  int n = lua_gettop(L);
  bool isObject = false;
  // With any other argument count isObject stays false, so the check below reports that too. The
  // flag also separates a value that is no object, which is an error, from an object already
  // destroyed, which gives null with the flag set.
  Object* o = (n == 1 || n == 2) ? ToObject(L, 1, nullptr, &isObject) : nullptr;
  if (!isObject || (n == 2 && lua_type(L, 2) != LUA_TNUMBER)) return Raise(L, kNoMatch);
  // Without a second argument the delay is 0.
  float delay = n == 2 ? static_cast<float>(lua_tonumber(L, 2)) : 0.0f;
  return Guard(L, [&] {
    if (!o) return 0;  // already destroyed
    // The swap happens before Destroy, so the delay applies to the scene object and not to the
    // node alone.
    if (auto* node = dynamic_cast<Node*>(o)) o = node->sceneObject();
    Object::Destroy(o, delay);
    return 0;
  });
}

// Engine.Quaternion.FromToRotation(fx, fy, fz, tx, ty, tz) -> Euler angles in degrees, 0..360.
int LuaFromToRotation(lua_State* L) {
  // Exactly six numbers are required, since a missing one would otherwise be read as 0.
  if (lua_gettop(L) != 6 || !AllNumbers(L, 1, 6)) return Raise(L, kNoMatch);
  auto f = [&](int i) { return static_cast<float>(lua_tonumber(L, i)); };
  return Guard(L, [&] {
    Vector3 e = Quaternion::FromToRotation({f(1), f(2), f(3)}, {f(4), f(5), f(6)}).eulerAngles();
    for (float v : {e.x, e.y, e.z}) {
      // fmod keeps the sign of its input, so the angle lies strictly between -360 and 360 here:
      // 725 becomes 5, and -90 stays -90 until the next line makes it 270.
      double d = std::fmod(static_cast<double>(v), 360.0);
      if (d < 0) d += 360.0;
      // A tiny negative angle such as -1e-20 plus 360 rounds to exactly 360, which has to wrap to
      // 0 to keep the range half open.
      if (d >= 360.0) d -= 360.0;
      // -0.0 compares equal to 0, so the assignment replaces it with plain 0; fmod(-360, 360) is
      // one way to get it.
      if (d == 0) d = 0;  // no "-0"
      lua_pushnumber(L, d);
    }
    // Three separate results, x, y and z in the order pushed, rather than a vector.
    return 3;
  });
}

// Navigation meshes come with the navigation module; until then both queries say so.
int LuaSamplePosition(lua_State* L) {
  // Arguments are checked first, so a wrong call gets the usual mismatch message and only a
  // well-formed one hears that navigation is unavailable.
  if (lua_gettop(L) != 4 || !AllNumbers(L, 1, 4)) return Raise(L, kNoMatch);
  return Raise(L, "navigation is not available yet (Engine.NavMesh.SamplePosition)");
}
int LuaCalculatePath(lua_State* L) {
  // Takes seven numbers where SamplePosition takes four; otherwise it behaves the same way.
  if (lua_gettop(L) != 7 || !AllNumbers(L, 1, 7)) return Raise(L, kNoMatch);
  return Raise(L, "navigation is not available yet (Engine.NavMesh.CalculatePath)");
}

// rfind with position 0 can match only at the very start, so this is a prefix test:
// "Engine.UI.Image" passes and "MyEngine.Thing" does not.
void BindReflected(lua_State* L) {
  for (const TypeInfo* t : TypeRegistry::All())
    if (t->name.rfind("Engine.", 0) == 0) EnsureClass(L, *t);
}

// Destroy is bound raw because it checks its own stack, while the other members have their
// arguments converted by ClassBuilder from the C++ signatures.
void BindObject(lua_State* L) {
  ClassBuilder<Object>(L)
      .Property("name", [](Object* o) { return o->name(); }, [](Object* o, std::string n) { o->SetName(std::move(n)); })
      .Method("GetInstanceID", &Object::GetInstanceID)
      .Raw("Destroy", LuaDestroy)
      .Static("DestroyImmediate", [](Object* o) {
        // A null object is ignored quietly, as in Destroy.
        if (!o) return;
        // As in Destroy, a node stands for its whole scene object.
        if (auto* node = dynamic_cast<Node*>(o)) o = node->sceneObject();
        Object::DestroyImmediate(o);
      })
      // A destroyed object (or nil) is null: userdata stay truthy in Lua, so scripts ask.
      .Static("IsNull", [](lua_State* L, LuaRef) {
        // ToObject needs somewhere to put its flag, but the flag is not read: only whether a live
        // object comes back matters here, while Destroy also rejects values that are no object.
        bool m = false;
        return lua_isnoneornil(L, 1) || ToObject(L, 1, nullptr, &m) == nullptr;
      })
      .Static("Instantiate", [](SceneObject* original, std::optional<Node*> parent, std::optional<bool> stays) {
        // A null original gives a null result instead of a call. Left out, the parent is null and
        // the last argument false; Node's SetParent below defaults its own flag to true, so the
        // two should not be confused.
        return original ? Instantiate(original, parent.value_or(nullptr), stays.value_or(false)) : nullptr;
      });
}

// Component types arrive as TypeInfo pointers and are dereferenced at once, so these methods rely
// on the argument conversion to supply a real type. Optional arguments get their defaults here: a
// new object is named "SceneObject".
void BindSceneObject(lua_State* L) {
  ClassBuilder<SceneObject>(L)
      .Static("New", [](std::optional<std::string> name) { return SceneObject::Create(name.value_or("SceneObject")); })
      .Static("Find", [](const std::string& path) { return SceneObject::Find(path); })
      .Property("node", &SceneObject::node)
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Method("SetActive", &SceneObject::SetActive)
      .Method("AddComponent", [](SceneObject* s, const TypeInfo* t) { return s->AddComponent(*t); })
      .Method("GetComponent", [](SceneObject* s, const TypeInfo* t) { return s->GetComponent(*t); })
      .Method("GetComponents", [](SceneObject* s, const TypeInfo* t) { return s->GetComponents(*t); })
      .Method("GetComponentInChildren", [](SceneObject* s, const TypeInfo* t, std::optional<bool> inactive) {
        // Inactive children are left out unless the script passes true.
        return s->GetComponentInChildren(*t, inactive.value_or(false));
      })
      .Method("GetComponentsInChildren", [](SceneObject* s, const TypeInfo* t, std::optional<bool> inactive) {
        return s->GetComponentsInChildren(*t, inactive.value_or(false));
      })
      .Method("SendMessage", [](SceneObject* s, const std::string& m, std::optional<std::string> arg) {
        // A message sent without an argument is delivered with an empty string.
        return s->SendMessage(m, arg.value_or(""));
      });
}

// Binds Component first and then Behaviour, whose timer functions are reached by method name.
void BindComponent(lua_State* L) {
  ClassBuilder<Component>(L)
      .Property("sceneObject", &Component::sceneObject)
      .Property("node", &Component::node)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("GetComponent", [](Component* c, const TypeInfo* t) {
        // A component without a scene object has no siblings to search, so the result is null
        // instead of a crash.
        return c->sceneObject() ? c->sceneObject()->GetComponent(*t) : nullptr;
      })
      // The Lua routine starter: the function runs as a coroutine resumed once per frame.
      .Method("StartRoutine", [](Component* c, lua_State* L, LuaFunction f) {
        // The Lua function moves into the routine body, which the scheduler then owns. The routine
        // is filed under the component's handle, the same key that StopAllRoutines uses to find
        // it.
        RoutineScheduler::Start(c->handle(), std::make_unique<LuaRoutineBody>(std::move(f)));
      })
      .Method("StopAllRoutines", [](Component* c) { RoutineScheduler::StopAll(c->handle()); });
  // CancelInvoke and IsInvoking are each registered twice under one name: the form without
  // arguments concerns the behaviour's invokes as a whole, the one with a string a single method.
  ClassBuilder<Behaviour>(L)
      .Method("Invoke", &Behaviour::Invoke)
      .Method("InvokeRepeating", &Behaviour::InvokeRepeating)
      .Method("CancelInvoke", [](Behaviour* b) { b->CancelInvoke(); })
      .Method("CancelInvoke", [](Behaviour* b, const std::string& m) { b->CancelInvoke(m); })
      .Method("IsInvoking", [](Behaviour* b) { return b->IsInvoking(); })
      .Method("IsInvoking", [](Behaviour* b, const std::string& m) { return b->IsInvoking(m); });
}

// Where a C++ method takes optional arguments, a lambda spells out the default: SetParent passes
// true, Translate and Rotate pass false for world, and LookAt uses Vector3::up(). Properties with
// a single accessor, such as lossyScale or childCount, have no setter for scripts to use.
void BindNode(lua_State* L) {
  ClassBuilder<Node>(L)
      .Property("position", &Node::position, &Node::SetPosition)
      .Property("rotation", &Node::rotation, &Node::SetRotation)
      .Property("eulerAngles", &Node::eulerAngles, &Node::SetEulerAngles)
      .Property("localEulerAngles", &Node::localEulerAngles, &Node::SetLocalEulerAngles)
      .Property("lossyScale", &Node::lossyScale)
      .Property("forward", &Node::forward)
      .Property("up", &Node::up)
      .Property("right", &Node::right)
      .Property("parent", &Node::parent, [](Node* n, Node* p) { n->SetParent(p); })
      .Property("root", [](Node* n) { return n->root(); })
      .Property("childCount", &Node::childCount)
      .Method("SetParent", [](Node* n, Node* p, std::optional<bool> stays) { return n->SetParent(p, stays.value_or(true)); })
      .Method("GetChild", &Node::GetChild)
      .Method("Find", [](Node* n, const std::string& path) { return n->Find(path); })
      .Method("TransformPoint", &Node::TransformPoint)
      .Method("InverseTransformPoint", &Node::InverseTransformPoint)
      .Method("TransformDirection", &Node::TransformDirection)
      .Method("InverseTransformDirection", &Node::InverseTransformDirection)
      .Method("Translate", [](Node* n, Vector3 d, std::optional<bool> world) { n->Translate(d, world.value_or(false)); })
      .Method("Translate", [](Node* n, float x, float y, float z) { n->Translate({x, y, z}); })
      .Method("Rotate", [](Node* n, Vector3 e, std::optional<bool> world) { n->Rotate(e, world.value_or(false)); })
      .Method("LookAt", [](Node* n, Vector3 t, std::optional<Vector3> up) { n->LookAt(t, up.value_or(Vector3::up())); })
      .Method("GetSiblingIndex", &Node::GetSiblingIndex)
      .Method("SetSiblingIndex", &Node::SetSiblingIndex)
      .Method("SetAsFirstSibling", &Node::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Node::SetAsLastSibling)
      .Method("IsChildOf", &Node::IsChildOf)
      .Method("DetachChildren", &Node::DetachChildren)
      // Plain numbers where scripts call often: no vector table is made.
      .Method("SetLocalPositionXYZ", [](Node* n, float x, float y, float z) { n->SetLocalPosition({x, y, z}); })
      .Method("GetLocalPositionXYZ", [](Node* n) {
        // The tuple gives x, y and z in the order that SetLocalPositionXYZ takes them.
        Vector3 p = n->localPosition();
        return std::make_tuple(p.x, p.y, p.z);
      });
}

void BindTimeAndApplication(lua_State* L) {
  // Time, Application, Screen and Debug have no instances in scripts, so an empty tag struct
  // serves as the type ClassBuilder needs, and the string gives the name scripts see.
  struct TimeTag {};
  // Only timeScale and targetFrameRate pass a second function, the setter; the clocks and the
  // frame count are for reading.
  ClassBuilder<TimeTag>(L, "Engine.Time")
      .StaticProperty("time", &Time::time)
      .StaticProperty("deltaTime", &Time::deltaTime)
      .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
      .StaticProperty("unscaledTime", &Time::unscaledTime)
      .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
      .StaticProperty("frameCount", &Time::frameCount)
      .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
      .StaticProperty("targetFrameRate", &Time::targetFrameRate, &Time::SetTargetFrameRate);
  struct ApplicationTag {};
  ClassBuilder<ApplicationTag>(L, "Engine.Application")
      .StaticProperty("platform", &Application::platform)
      .StaticProperty("isHeadless", &Application::isHeadless)
      .StaticProperty("isPaused", &Application::isPaused)
      .StaticProperty("isFocused", &Application::isFocused)
      .Static("Quit", &Application::Quit);
  struct ScreenTag {};
  // Screen is a name for scripts only: its values come from Application, the same width and height
  // that a Resize input event changes. sleepTimeout is the one entry here with a setter.
  ClassBuilder<ScreenTag>(L, "Engine.Screen")
      .StaticProperty("width", &Application::screenWidth)
      .StaticProperty("height", &Application::screenHeight)
      .StaticProperty("safeArea", &Application::safeArea)
      .StaticProperty("sleepTimeout", &Application::sleepTimeout, &Application::SetSleepTimeout);
  struct DebugTag {};
  ClassBuilder<DebugTag>(L, "Engine.Debug")
      .Static("Log", [](const std::string& s) { Log::Info(s); })
      .Static("LogWarning", [](const std::string& s) { Log::Warning(s); })
      .Static("LogError", [](const std::string& s) { Log::Error(s); });
  // The values are not consecutive: High is 4, and 3 has no name.
  RegisterEnum(L, "Engine.ThreadPriority", {{"Low", 0}, {"BelowNormal", 1}, {"Normal", 2}, {"High", 4}});
}

void BindMath(lua_State* L) {
  // Euler has two forms, three numbers or one vector. Inverse and eulerAngles are members in C++,
  // so lambdas turn them into statics that take the quaternion as an argument.
  ClassBuilder<Quaternion>(L, "Engine.Quaternion")
      .Static("Euler", [](float x, float y, float z) { return Quaternion::Euler(x, y, z); })
      .Static("Euler", [](Vector3 e) { return Quaternion::Euler(e); })
      .Static("AngleAxis", &Quaternion::AngleAxis)
      .Static("LookRotation", [](Vector3 f, std::optional<Vector3> up) {
        // Without an up direction, Vector3::up() is used.
        return Quaternion::LookRotation(f, up.value_or(Vector3::up()));
      })
      .Static("Slerp", &Quaternion::Slerp)
      .Static("Angle", &Quaternion::Angle)
      .Static("Inverse", [](Quaternion q) { return q.Inverse(); })
      .Static("ToEulerAngles", [](Quaternion q) { return q.eulerAngles(); })
      .Raw("FromToRotation", LuaFromToRotation);
  struct NavTag {};
  ClassBuilder<NavTag>(L, "Engine.NavMesh").Raw("SamplePosition", LuaSamplePosition).Raw("CalculatePath", LuaCalculatePath);
}

// Each wait type gets its own class with a static New that wraps the value through
// YieldInstruction::From, so scripts receive one common kind of instruction whichever wait they
// ask for.
void BindRoutines(lua_State* L) {
  ClassBuilder<WaitForSeconds>(L, "Engine.WaitForSeconds").Static("New", [](float s) {
    return YieldInstruction::From(WaitForSeconds{s});
  });
  ClassBuilder<WaitForSecondsRealtime>(L, "Engine.WaitForSecondsRealtime").Static("New", [](float s) {
    return YieldInstruction::From(WaitForSecondsRealtime{s});
  });
  ClassBuilder<WaitForEndOfFrame>(L, "Engine.WaitForEndOfFrame").Static("New", [] {
    return YieldInstruction::From(WaitForEndOfFrame{});
  });
  ClassBuilder<NextFrame>(L, "Engine.NextFrame").Static("New", [] { return YieldInstruction::From(NextFrame{}); });
  // The condition is moved into the instruction, which has to keep it for as long as the wait goes
  // on testing it; WaitWhile does the same.
  ClassBuilder<WaitUntil>(L, "Engine.WaitUntil").Static("New", [](std::function<bool()> f) {
    return YieldInstruction::From(WaitUntil{std::move(f)});
  });
  ClassBuilder<WaitWhile>(L, "Engine.WaitWhile").Static("New", [](std::function<bool()> f) {
    return YieldInstruction::From(WaitWhile{std::move(f)});
  });
  using Op = std::shared_ptr<AsyncOperation>;
  // The bound type is the shared pointer itself, so accessors receive a pointer to that pointer
  // and need (*op) to reach the operation.
  ClassBuilder<Op>(L, "Engine.AsyncOperation")
      .Property("isDone", [](Op* op) { return (*op)->isDone(); })
      .Property("progress", [](Op* op) { return (*op)->progress(); });
}

void BindCamera(lua_State* L) {
  // These values start at 1, unlike those of ImageType, which start at 0.
  RegisterEnum(L, "Engine.CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
}

// ---- UI ----
// The click event of a button, held by the button's weak handle so that a script keeping it
// past the button's destruction finds nothing rather than freed memory.
struct ButtonClickEvent {
  Ref<Button> button;
};
}  // namespace
// A specialisation has to stand in a namespace enclosing the template, not in the unnamed one, so
// that namespace is closed above and reopened below. It must also come before BindUI, the first
// code to use LuaType for this struct.
template <>
struct LuaType<ButtonClickEvent> {
  // The class name here must match the one given to ClassBuilder in BindUI, or the pushed box
  // would not find its methods. Note that it says Clicked where the struct says Click.
  static void Push(lua_State* L, ButtonClickEvent e) { PushBox(L, std::move(e), "Engine.UI.ButtonClickedEvent"); }
  static std::string Name() { return "Engine.UI.ButtonClickedEvent"; }
};
namespace {

void BindUI(lua_State* L) {
  RegisterEnum(L, "Engine.UI.ImageType", {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}});
  // Read only: scripts get the sprite's plain pointer, and no setter is given here.
  ClassBuilder<Image>(L).Property("sprite", [](Image* i) { return i->sprite.get(); });
  ClassBuilder<ButtonClickEvent>(L, "Engine.UI.ButtonClickedEvent")
      .Method("AddListener", [](ButtonClickEvent* e, std::function<void()> f) {
        // The returned id is what RemoveListener expects later. When the button is gone nothing is
        // added and the result is 0.
        return e->button ? e->button->onClick.AddListener(std::move(f)) : 0;
      })
      .Method("RemoveListener", [](ButtonClickEvent* e, int id) {
        // Each method tests the weak handle anew, since the button may have been destroyed between
        // two calls on the same event.
        if (e->button) e->button->onClick.RemoveListener(id);
      })
      .Method("RemoveAllListeners", [](ButtonClickEvent* e) {
        if (e->button) e->button->onClick.RemoveAllListeners();
      })
      .Method("Invoke", [](ButtonClickEvent* e) {
        if (e->button) e->button->onClick.Invoke();
      });
  // Every read makes a new ButtonClickEvent, yet all of them refer to the same button, so a
  // listener added through one can be removed through another.
  ClassBuilder<Button>(L).Property("onClick", [](Button* b) { return ButtonClickEvent{Ref<Button>(b)}; });
}

}  // namespace

// The second argument is the position within the list, and BindLists sorts by it, so the reflected
// classes come before the members added to them. BindUI has position 0 too, but in BindEngineUI, a
// list that runs after the whole of BindEngine.
ORVAN_LUA_BIND(BindEngine, 0, BindReflected)
ORVAN_LUA_BIND(BindEngine, 1, BindObject)
ORVAN_LUA_BIND(BindEngine, 2, BindSceneObject)
ORVAN_LUA_BIND(BindEngine, 3, BindComponent)
ORVAN_LUA_BIND(BindEngine, 4, BindNode)
ORVAN_LUA_BIND(BindEngine, 5, BindTimeAndApplication)
ORVAN_LUA_BIND(BindEngine, 6, BindMath)
ORVAN_LUA_BIND(BindEngine, 7, BindRoutines)
ORVAN_LUA_BIND(BindEngine, 8, BindCamera)
ORVAN_LUA_BIND(BindEngineUI, 0, BindUI)

}  // namespace engine::lua
