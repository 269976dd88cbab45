// The button's members that reflection cannot state (BindEngineUI, position 0).
#include "engine/lua/lua.h"
#include "engine/ui/button.h"

namespace engine::lua {
namespace {

// The click event of a button, held by the button's weak handle so that a script keeping it
// past the button's destruction finds nothing rather than freed memory.
struct ButtonClickEvent {
  Ref<Button> button;
};
}  // namespace
template <>
struct LuaType<ButtonClickEvent> {
  static void Push(lua_State* L, ButtonClickEvent e) { PushBox(L, std::move(e), "Engine.UI.ButtonClickedEvent"); }
  static std::string Name() { return "Engine.UI.ButtonClickedEvent"; }
};
namespace {

void BindButton(lua_State* L) {
  ClassBuilder<ButtonClickEvent>(L, "Engine.UI.ButtonClickedEvent")
      .Method("AddListener", [](ButtonClickEvent* e, std::function<void()> f) {
        return e->button ? e->button->onClick.AddListener(std::move(f)) : 0;
      }, "call -> id")
      .Method("RemoveListener", [](ButtonClickEvent* e, int id) {
        if (e->button) e->button->onClick.RemoveListener(id);
      }, "id")
      .Method("RemoveAllListeners", [](ButtonClickEvent* e) {
        if (e->button) e->button->onClick.RemoveAllListeners();
      })
      .Method("Invoke", [](ButtonClickEvent* e) {
        if (e->button) e->button->onClick.Invoke();
      });
  ClassBuilder<Button>(L).Property("onClick", [](Button* b) { return ButtonClickEvent{Ref<Button>(b)}; });
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 0, BindButton)

}  // namespace engine::lua
