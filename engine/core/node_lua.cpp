// Engine.Node as scripts see it (BindEngine, position 4).
#include "engine/core/node.h"
#include "engine/core/scene_object.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

// Gives each method the defaults that C++ callers get from Node's declaration. A pointer to a
// member function carries no default arguments, so SetParent, Translate, Rotate and LookAt go
// through lambdas that take std::optional and fill in the same values: true for keeping the world
// placement, false for world space, Vector3::up() for the up direction. A change of a default in
// node.h has to be repeated here.
void BindNode(lua_State* L) {
  // Assigning parent from a script keeps the world placement and drops SetParent's result, so a
  // refused parent shows only in the log; the SetParent method returns that result. Translate with
  // three numbers moves in local space, since it leaves worldSpace at its default.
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
      .Method("SetParent", [](Node* n, Node* p, std::optional<bool> stays) { return n->SetParent(p, stays.value_or(true)); },
              "parent, worldPositionStays")
      .Method("GetChild", &Node::GetChild, "index")
      .Method("Find", [](Node* n, const std::string& path) { return n->Find(path); }, "path")
      .Method("TransformPoint", &Node::TransformPoint, "position")
      .Method("InverseTransformPoint", &Node::InverseTransformPoint, "position")
      .Method("TransformDirection", &Node::TransformDirection, "direction")
      .Method("InverseTransformDirection", &Node::InverseTransformDirection, "direction")
      .Method("Translate", [](Node* n, Vector3 d, std::optional<bool> world) { n->Translate(d, world.value_or(false)); },
              "translation, worldSpace")
      .Method("Translate", [](Node* n, float x, float y, float z) { n->Translate({x, y, z}); }, "x, y, z")
      .Method("Rotate", [](Node* n, Vector3 e, std::optional<bool> world) { n->Rotate(e, world.value_or(false)); }, "eulers, worldSpace")
      .Method("LookAt", [](Node* n, Vector3 t, std::optional<Vector3> up) { n->LookAt(t, up.value_or(Vector3::up())); },
              "target, worldUp")
      .Method("GetSiblingIndex", &Node::GetSiblingIndex)
      .Method("SetSiblingIndex", &Node::SetSiblingIndex, "index")
      .Method("SetAsFirstSibling", &Node::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Node::SetAsLastSibling)
      .Method("IsChildOf", &Node::IsChildOf, "parent", "true for the node itself too")
      .Method("DetachChildren", &Node::DetachChildren)
      // Plain numbers where scripts call often: no vector table is made.
      .Method("SetLocalPositionXYZ", [](Node* n, float x, float y, float z) { n->SetLocalPosition({x, y, z}); }, "x, y, z")
      .Method("GetLocalPositionXYZ", [](Node* n) {
        // These are the values relative to the parent, while the position property above is in
        // world space.
        Vector3 p = n->localPosition();
        // The tuple gives the script three separate results.
        return std::make_tuple(p.x, p.y, p.z);
      }, "-> x, y, z");
}

}  // namespace

// Object's binder holds position 1 in the same BindEngine sequence.
ORVAN_LUA_BIND(BindEngine, 4, BindNode)

}  // namespace engine::lua
