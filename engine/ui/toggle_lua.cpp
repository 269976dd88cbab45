// The toggle's and the toggle group's members that reflection cannot state (BindEngineUI,
// position 3).
#include "engine/ui/selectable_lua.h"
#include "engine/ui/toggle.h"
#include "engine/ui/toggle_group.h"

namespace engine::lua {
namespace {

// Assigning group from a script goes through SetGroup, so the toggle leaves its old group and,
// while active and enabled, joins the new one at once, turning the others off if it is on.
void BindToggle(lua_State* L) {
  // The numbers must match the values of Toggle::ToggleTransition.
  RegisterEnum(L, "Engine.UI.ToggleTransition", {{"None", 0}, {"Fade", 1}});
  ClassBuilder<Toggle>(L)
      .Property("onValueChanged", [](Toggle* t) { return ControlEventRef<bool>(t, t->onValueChanged); })
      .Property("group", [](Toggle* t) { return t->group(); }, [](Toggle* t, ToggleGroup* g) { t->SetGroup(g); },
                "at most one toggle of a group is on")
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify, "value", "the listeners are not called");
  ClassBuilder<ToggleGroup>(L)
      .Method("NotifyToggleOn", [](ToggleGroup* g, Toggle* t, std::optional<bool> notify) {
        // A missing argument counts as true, like the default in the C++ declaration; a plain
        // member pointer would not carry that default, hence the lambda.
        g->NotifyToggleOn(t, notify.value_or(true));
      }, "toggle, sendCallback?", "turns every other toggle of the group off")
      .Method("RegisterToggle", &ToggleGroup::RegisterToggle, "toggle")
      .Method("UnregisterToggle", &ToggleGroup::UnregisterToggle, "toggle")
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn, "-> anyOn")
      .Method("ActiveToggles", &ToggleGroup::ActiveToggles, "-> toggles", "those on")
      .Method("GetFirstActiveToggle", &ToggleGroup::GetFirstActiveToggle, "-> toggle")
      .Method("SetAllTogglesOff", [](ToggleGroup* g, std::optional<bool> notify) {
        // The same default as for NotifyToggleOn, so listeners hear of the change unless the
        // script passes false.
        g->SetAllTogglesOff(notify.value_or(true));
      }, "sendCallback?", "also when switching off is not allowed");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 3, BindToggle)

}  // namespace engine::lua
