// The collider click listeners attached to Engine.Node (BindEngine, position 4, with the other
// node operations).
#include "engine/lua/lua.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {
namespace {

using engine::Node;
using TE = TransformExtensions;

// Gives scripts the click operations for 3D nodes by attaching TransformExtensions functions to
// the Lua class of Node. AddBoxClickEventListener is registered twice under one name, with a
// static_cast picking the C++ overload each time, so a script chooses the form by its arguments:
// three sizes and an action, or the action alone. The strings after each function are the script
// signature and the description.
void BindColliderListeners(lua_State* L) {
  engine::lua::ClassBuilder<Node>(L)
      .Method("AddSphereClickEventListener", &TE::AddSphereClickEventListener, "r, action: fun(x: number, y: number)",
              "a sphere collider of radius r resting on the node (centre (0, r, 0)); onClick replaced, touch on")
      .Method("AddBoxClickEventListener",
              static_cast<void (*)(Node*, float, float, float, EventPosDelegate)>(&TE::AddBoxClickEventListener),
              "x, y, z, action: fun(x: number, y: number)", "a box collider of that size; onClick replaced, touch on")
      .Method("AddBoxClickEventListener",
              static_cast<void (*)(Node*, EventPosDelegate)>(&TE::AddBoxClickEventListener),
              "action: fun(x: number, y: number)", "a box collider as it is or comes; onClick replaced")
      .Method("AddMeshClickEventListener", &TE::AddMeshClickEventListener, "action: fun(x: number, y: number)",
              "a mesh collider (a new one takes the mesh filter's mesh); onClick replaced")
      .Method("RemoveColliderClickEventListener", &TE::RemoveColliderClickEventListener, nullptr,
              "destroys the first collider and the first click listener in children");
}

}  // namespace

// BindColliderListeners is local to this file, so this line is what hands it to BindEngine;
// without it scripts would lack these methods.
ORVAN_LUA_BIND(BindEngine, 4, BindColliderListeners)

}  // namespace OrvanClient
