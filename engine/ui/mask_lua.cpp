// The masks' members that reflection cannot state (BindEngineUI, position 0). showMaskGraphic
// comes from the reflection.
#include "engine/lua/lua.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mask.h"
#include "engine/ui/rect_mask_2d.h"

namespace engine::lua {
namespace {

void BindMasks(lua_State* L) {
  ClassBuilder<Mask>(L)
      .Method("MaskEnabled", [](Mask* m) { return m->MaskEnabled(); }, "-> bool",
              "enabled and active with an active graphic beside it: only then does it mask")
      .Property("graphic", [](Mask* m) { return static_cast<Object*>(m->graphic()); });
  ClassBuilder<RectMask2D>(L).Property("canvasRect", [](RectMask2D* m) { return m->canvasRect(); },
                                       "the clip rectangle of the last rebuild, in the root canvas's space");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 0, BindMasks)

}  // namespace engine::lua
