#pragma once
// The events of the UI controls as scripts see them: a box over the control's weak handle and
// the event inside it, so that a script keeping the event past the control's destruction finds
// nothing rather than freed memory.
//
//   BindControlEvent<bool>(L);   // Engine.UI.ToggleEvent
//   ClassBuilder<Toggle>(L).Property("onValueChanged", [](Toggle* t) { return ControlEventRef<bool>(t, t->onValueChanged); });
#include <string>

#include "engine/lua/lua.h"
#include "engine/ui/selectable.h"

namespace engine::lua {

template <typename... A>
struct ControlEventRef {
  ControlEventRef(Component* owner, ListenerList<A...>& list) : owner(owner), list(&list) {}
  Ref<Component> owner;
  ListenerList<A...>* list;
  ListenerList<A...>* get() const { return owner ? list : nullptr; }
};

template <typename... A>
struct ControlEventName;
template <>
struct ControlEventName<> {
  static constexpr const char* value = "Engine.UI.ButtonClickedEvent";
  static constexpr const char* call = "call()";
};
template <>
struct ControlEventName<bool> {
  static constexpr const char* value = "Engine.UI.ToggleEvent";
  static constexpr const char* call = "call(isOn) whenever the toggle changes";
};
template <>
struct ControlEventName<float> {
  static constexpr const char* value = "Engine.UI.SliderEvent";
  static constexpr const char* call = "call(value) whenever the value changes";
};
template <>
struct ControlEventName<std::string> {
  static constexpr const char* value = "Engine.UI.InputFieldEvent";
  static constexpr const char* call = "call(text)";
};

template <typename... A>
struct LuaType<ControlEventRef<A...>> {
  static void Push(lua_State* L, ControlEventRef<A...> e) { PushBox(L, std::move(e), ControlEventName<A...>::value); }
  static std::string Name() { return ControlEventName<A...>::value; }
};

// Registers the event class of one signature; selectable_lua.cpp does it once for each.
template <typename... A>
void BindControlEvent(lua_State* L) {
  using E = ControlEventRef<A...>;
  ClassBuilder<E>(L, ControlEventName<A...>::value)
      .Method("AddListener", [](E* e, std::function<void(A...)> f) {
        auto* l = e->get();
        return l ? l->AddListener(std::move(f)) : 0;
      }, "call -> id", ControlEventName<A...>::call)
      .Method("RemoveListener", [](E* e, int id) {
        if (auto* l = e->get()) l->RemoveListener(id);
      }, "id")
      .Method("RemoveAllListeners", [](E* e) {
        if (auto* l = e->get()) l->RemoveAllListeners();
      })
      .Method("GetListenerCount", [](E* e) { return e->get() ? int(e->get()->count()) : 0; }, "-> count")
      .Method("Invoke", [](E* e, A... args) {
        if (auto* l = e->get()) l->Invoke(args...);
      }, sizeof...(A) ? "value" : nullptr);
}

}  // namespace engine::lua
