// The controls' shared enumerations and event classes (BindEngineUI, position 1, before the
// controls that use them).
#include "engine/ui/selectable_lua.h"

namespace engine::lua {
namespace {

void BindSelectable(lua_State* L) {
  RegisterEnum(L, "Engine.UI.SelectableTransition", {{"None", 0}, {"ColorTint", 1}, {"SpriteSwap", 2}});
  RegisterEnum(L, "Engine.UI.SelectionState",
               {{"Normal", 0}, {"Highlighted", 1}, {"Pressed", 2}, {"Selected", 3}, {"Disabled", 4}});
  BindControlEvent<>(L);
  BindControlEvent<bool>(L);
  BindControlEvent<float>(L);
  BindControlEvent<std::string>(L);
  ClassBuilder<Selectable>(L)
      .Property("currentSelectionState", [](Selectable* s) { return int(s->currentSelectionState()); },
                "Engine.UI.SelectionState")
      .Method("IsInteractable", &Selectable::IsInteractable, "-> interactable",
              "its own flag and every canvas group above");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 1, BindSelectable)

}  // namespace engine::lua
