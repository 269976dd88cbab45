// The slider's and the scrollbar's enumerations and events (BindEngineUI, position 4).
#include "engine/ui/rect_node.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/selectable_lua.h"
#include "engine/ui/slider.h"

namespace engine::lua {
namespace {

void BindSlider(lua_State* L) {
  RegisterEnum(L, "Engine.UI.SliderDirection", {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}});
  RegisterEnum(L, "Engine.UI.ScrollbarDirection",
               {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}});
  ClassBuilder<Slider>(L)
      .Property("onValueChanged", [](Slider* s) { return ControlEventRef<float>(s, s->onValueChanged); })
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, "value", "the listeners are not called");
  ClassBuilder<Scrollbar>(L)
      .Property("onValueChanged", [](Scrollbar* s) { return ControlEventRef<float>(s, s->onValueChanged); })
      .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify, "value", "the listeners are not called");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 4, BindSlider)

}  // namespace engine::lua
