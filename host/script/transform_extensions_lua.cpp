// TransformExtensions attached to Engine.Node (BindEngine, position 4, after the node's own
// members), so that scripts call them as node methods: node:SetPosition(1, 2, 3).
#include "engine/lua/lua.h"
#include "engine/tween/tween_lua.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {
namespace {

using engine::Node;
using engine::lua::ClassBuilder;
using TE = TransformExtensions;

void BindNodeTransform(ClassBuilder<Node>& b) {
  b.Method("SetPosition", &TE::SetPosition, "x, y, z", "local position")
      .Method("GetPosition", &TE::GetPosition, "-> x, y, z", "local position")
      .Method("SetPositionX", &TE::SetPositionX, "val")
      .Method("SetPositionY", &TE::SetPositionY, "val")
      .Method("SetPositionZ", &TE::SetPositionZ, "val")
      .Method("SetGlobalPosition", &TE::SetGlobalPosition, "x, y, z")
      .Method("GetGlobalPosition", &TE::GetGlobalPosition, "-> x, y, z")
      .Method("SetScale", &TE::SetScale, "x, y, z", "local scale")
      .Method("GetScale", &TE::GetScale, "-> x, y, z", "local scale")
      .Method("SetRotation", &TE::SetRotation, "x, y, z", "local Euler angles")
      .Method("GetRotation", &TE::GetRotation, "-> x, y, z", "local Euler angles, 0..360")
      .Method("SetGlobalRotation", &TE::SetGlobalRotation, "x, y, z")
      .Method("GetGlobalRotation", &TE::GetGlobalRotation, "-> x, y, z", "world Euler angles, 0..360")
      .Method("SetLookDir", &TE::SetLookDir, "x, y, z", "local rotation looking along the direction, world up")
      .Method("SetLookDirWithTween", &TE::SetLookDirWithTween, "x, y, z, duration -> tween")
      .Method("SetLookAt", &TE::SetLookAt, "x, y, z", "turns to look at the world point")
      .Method("ResetPRS", &TE::ResetPRS)
      .Method("GetHeightByRaycast", &TE::GetHeightByRaycast, "x, z, layerMask -> height",
              "the y of the first collider straight down from (x, 1000, z) within 1500; -9999 when none");
}

void BindHierarchy(ClassBuilder<Node>& b) {
  b.Method("SetVisible", &TE::SetVisible, "visible")
      .Method("AddChild", [](Node* t, Node* obj) { return TE::AddChild(t, obj); }, "obj -> added",
              "re-parents obj under the node, its local placement kept")
      .Method("AddChild", [](Node* t, Node* obj, const std::string& name) { return TE::AddChild(t, obj, name); },
              "obj, name -> added", "under the descendant at the slash-separated path name")
      .Method("ClearAllChild", &TE::ClearAllChild)
      .Method("SetLayer", [](Node* t, int layer, std::optional<bool> children) {
        return TE::SetLayer(t, layer, children.value_or(false));
      }, "layerName, changeChildren -> oldLayer")
      .Method("GetNeastComponentInParent", [](Node* t, const engine::TypeInfo* type) {
        return type ? TE::GetNeastComponentInParent(t, *type) : nullptr;
      }, "type -> component", "on the node or its nearest ancestor");
}

void BindTweens(ClassBuilder<Node>& b) {
  b.Method("DORotate", [](Node* t, float x, float y, float z, float d, std::optional<engine::Ease> e) {
     return TE::DORotate(t, x, y, z, d, e.value_or(engine::Ease::Unset));
   }, "x, y, z, duration, ease -> tween", "local rotation by the shortest way")
      .Method("DOLookAt", [](Node* t, float x, float y, float z, float d, std::optional<engine::Ease> e) {
        return TE::DOLookAt(t, x, y, z, d, e.value_or(engine::Ease::Unset));
      }, "x, y, z, duration, ease -> tween")
      .Method("DOScale", [](Node* t, float x, float y, float z, float d, std::optional<engine::Ease> e) {
        return TE::DOScale(t, x, y, z, d, e.value_or(engine::Ease::Unset));
      }, "x, y, z, duration, ease -> tween");
}

void BindTransformExtensions(lua_State* L) {
  ClassBuilder<Node> b(L);
  BindNodeTransform(b);
  BindHierarchy(b);
  BindTweens(b);
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 4, BindTransformExtensions)

}  // namespace OrvanClient
