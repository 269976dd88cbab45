// The scroll view's enumerations and its value-changed event (BindEngineUI, position 31).
#include "engine/lua/lua.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/scroll_rect.h"

namespace engine::lua {
namespace {

// The event of a scroll rect, held by the scroll rect's weak handle so that a script keeping it
// past the component's destruction finds nothing rather than freed memory.
struct ScrollRectValueEvent {
  Ref<ScrollRect> scroll;
};
}  // namespace
template <>
struct LuaType<ScrollRectValueEvent> {
  static void Push(lua_State* L, ScrollRectValueEvent e) {
    PushBox(L, std::move(e), "Engine.UI.ScrollRectEvent");
  }
  static std::string Name() { return "Engine.UI.ScrollRectEvent"; }
};
namespace {

void BindScrollRect(lua_State* L) {
  RegisterEnum(L, "Engine.UI.ScrollRectMovementType", {{"Unrestricted", 0}, {"Elastic", 1}, {"Clamped", 2}});
  RegisterEnum(L, "Engine.UI.ScrollRectScrollbarVisibility",
               {{"Permanent", 0}, {"AutoHide", 1}, {"AutoHideAndExpandViewport", 2}});
  ClassBuilder<ScrollRectValueEvent>(L, "Engine.UI.ScrollRectEvent")
      .Method("AddListener", [](ScrollRectValueEvent* e, std::function<void(Vector2)> f) {
        return e->scroll ? e->scroll->onValueChanged.AddListener(std::move(f)) : 0;
      }, "call -> id", "call(normalizedPosition) whenever the content moved")
      .Method("RemoveListener", [](ScrollRectValueEvent* e, int id) {
        if (e->scroll) e->scroll->onValueChanged.RemoveListener(id);
      }, "id")
      .Method("RemoveAllListeners", [](ScrollRectValueEvent* e) {
        if (e->scroll) e->scroll->onValueChanged.RemoveAllListeners();
      })
      .Method("Invoke", [](ScrollRectValueEvent* e, Vector2 v) {
        if (e->scroll) e->scroll->onValueChanged.Invoke(v);
      }, "normalizedPosition");
  ClassBuilder<ScrollRect>(L)
      .Property("onValueChanged", [](ScrollRect* s) { return ScrollRectValueEvent{Ref<ScrollRect>(s)}; })
      .Property("viewRect", [](ScrollRect* s) { return s->viewRect(); }, "the viewport, or the scroll rect's own rect")
      .Method("CalculateOffset", &ScrollRect::CalculateOffset, "delta",
              "how far the content must move to come back inside the edges after moving by delta");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 31, BindScrollRect)

}  // namespace engine::lua
