// The node's shortcut tweens on Engine.Node (BindDll, position 4), and RotateMode.
#include "engine/tween/node_tweens.h"
#include "engine/tween/tween_lua.h"

namespace engine::lua {
namespace {

using TweenPtr = std::shared_ptr<Tween>;

// Adds the shortcuts as methods on the Node class, so a script calls them on the node itself.
// Functions without optional arguments are bound directly; the others go through small lambdas.
void BindNodeTweens(lua_State* L) {
  // The numbers must equal those of the C++ RotateMode, since the bound functions take the enum
  // itself.
  RegisterEnum(L, "Engine.Tweening.RotateMode", {{"Fast", 0}, {"FastBeyond360", 1}});
  // DOScale has two C++ overloads, so its address alone would be ambiguous; one lambda for each
  // names the overload by its parameter types.
  ClassBuilder<Node>(L)
      .Method("DOMove", &NodeTweens::DOMove, "endValue, duration -> tween", "world position")
      .Method("DOLocalMove", &NodeTweens::DOLocalMove, "endValue, duration -> tween")
      .Method("DOMoveX", &NodeTweens::DOMoveX, "endValue, duration -> tween")
      .Method("DOMoveY", &NodeTweens::DOMoveY, "endValue, duration -> tween")
      .Method("DOMoveZ", &NodeTweens::DOMoveZ, "endValue, duration -> tween")
      .Method("DOLocalMoveX", &NodeTweens::DOLocalMoveX, "endValue, duration -> tween")
      .Method("DOLocalMoveY", &NodeTweens::DOLocalMoveY, "endValue, duration -> tween")
      .Method("DOLocalMoveZ", &NodeTweens::DOLocalMoveZ, "endValue, duration -> tween")
      .Method("DORotate", [](Node* n, Vector3 e, float d, std::optional<RotateMode> m) {
        // A default argument is not part of a function's type and would be lost through a pointer,
        // so the fallback is repeated here and should match the header.
        return NodeTweens::DORotate(n, e, d, m.value_or(RotateMode::Fast));
      }, "endValue, duration, mode -> tween", "world rotation to the Euler angles")
      .Method("DOLocalRotate", [](Node* n, Vector3 e, float d, std::optional<RotateMode> m) {
        return NodeTweens::DOLocalRotate(n, e, d, m.value_or(RotateMode::Fast));
      }, "endValue, duration, mode -> tween")
      .Method("DOScale", [](Node* n, Vector3 s, float d) { return NodeTweens::DOScale(n, s, d); },
              "endValue, duration -> tween")
      .Method("DOScale", [](Node* n, float s, float d) { return NodeTweens::DOScale(n, s, d); },
              "endValue, duration -> tween", "the same scale on every axis")
      .Method("DOLookAt", [](Node* n, Vector3 p, float d, std::optional<Vector3> up) {
        // Same reason as for the rotation mode: the default up vector has to be supplied by hand.
        return NodeTweens::DOLookAt(n, p, d, up.value_or(Vector3::up()));
      }, "towards, duration, up -> tween")
      .Method("DOKill", [](Node* n, std::optional<bool> complete) { return Tweens::Kill(n, complete.value_or(false)); },
              "complete -> count", "kills the tweens whose target is this node");
}

}  // namespace

ORVAN_LUA_BIND(BindDll, 4, BindNodeTweens)

}  // namespace engine::lua
