// Engine.Input as scripts see it (BindEngine, position 5): this frame's input state.
#include "engine/input/input.h"
#include "engine/lua/lua.h"
#include "engine/math/math.h"

namespace engine::lua {
namespace {

// Gives scripts read access to the state that Input::ProcessFrame built, so answers do not change
// between two calls in the same frame. The pointer functions look the pointer up again on each
// call and answer false when there is none, which spares scripts a null check.
void BindInput(lua_State* L) {
  struct InputTag {};
  ClassBuilder<InputTag>(L, "Engine.Input")
      .StaticProperty("touchCount", &Input::touchCount, "pointers held down")
      .StaticProperty("inputString", &Input::inputString, "the text typed this frame")
      .StaticProperty("mouseScrollDelta", &Input::scrollDelta, "wheel steps this frame (x right, y up)")
      .Static("GetKey", &Input::GetKey, "key", "true while the key is held")
      .Static("GetKeyDown", &Input::GetKeyDown, "key", "true in the frame the key was pressed")
      .Static("GetKeyUp", &Input::GetKeyUp, "key", "true in the frame the key was released")
      .Static(
          "GetPointer", [](int pointerId) { auto* p = Input::pointer(pointerId); return p && p->down; }, "pointerId",
          "true while the pointer (0 the mouse, touches from 1) is held down")
      .Static(
          "GetPointerDown", [](int pointerId) { auto* p = Input::pointer(pointerId); return p && p->pressedThisFrame; },
          "pointerId", "true in the frame the pointer was pressed")
      .Static(
          "GetPointerUp", [](int pointerId) { auto* p = Input::pointer(pointerId); return p && p->releasedThisFrame; },
          "pointerId", "true in the frame the pointer was released")
      .Static(
          "GetPointerPosition",
          [](int pointerId) {
            // A touch is dropped from the list at the start of the frame after its release, so its
            // position can be read in the release frame but turns into (0, 0) after that. The
            // mouse stays listed and keeps its last position.
            auto* p = Input::pointer(pointerId);
            return p ? Vector2{p->x, p->y} : Vector2{0, 0};
          },
          "pointerId", "the pointer's last screen position in pixels, y from the bottom; (0, 0) when never seen");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 5, BindInput)

}  // namespace engine::lua
