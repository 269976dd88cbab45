// The button's click event (BindEngineUI, position 2).
#include "engine/ui/button.h"
#include "engine/ui/selectable_lua.h"

namespace engine::lua {
namespace {

void BindButton(lua_State* L) {
  ClassBuilder<Button>(L).Property("onClick", [](Button* b) { return ControlEventRef<>(b, b->onClick); });
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 2, BindButton)

}  // namespace engine::lua
