// The slider's and the scrollbar's enumerations and events (BindEngineUI, position 4).
#include "engine/ui/rect_node.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/selectable_lua.h"
#include "engine/ui/slider.h"

namespace engine::lua {
namespace {

// Registers both names with the same numbers as the C++ enumerators, so a direction read under one
// name equals its counterpart under the other.
void BindSlider(lua_State* L) {
  // one enumeration in the engine, two names for scripts
  for (const char* name : {"Engine.UI.SliderDirection", "Engine.UI.ScrollbarDirection"})
    RegisterEnum(L, name,
                 {{"LeftToRight", int(SlideDirection::LeftToRight)},
                  {"RightToLeft", int(SlideDirection::RightToLeft)},
                  {"BottomToTop", int(SlideDirection::BottomToTop)},
                  {"TopToBottom", int(SlideDirection::TopToBottom)}});
  // The float matches what Slider::Set passes to its listeners. SetValueWithoutNotify still clamps
  // the value and moves the fill and handle, which lets a script's listener write a value back
  // without being called again.
  ClassBuilder<Slider>(L)
      .Property("onValueChanged", [](Slider* s) { return ControlEventRef<float>(s, s->onValueChanged); })
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, "value", "the listeners are not called");
  // Scrollbar gets the same two members under the same names as Slider.
  ClassBuilder<Scrollbar>(L)
      .Property("onValueChanged", [](Scrollbar* s) { return ControlEventRef<float>(s, s->onValueChanged); })
      .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify, "value", "the listeners are not called");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 4, BindSlider)

}  // namespace engine::lua
