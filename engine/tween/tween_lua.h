#pragma once
// Tweens as scripts hold them: userdata of Engine.Tweening.Tween that share the tween's ownership,
// so a script may keep a tween after it ended and call its (then inert) controls. For the glue
// files that return tweens (the tweening classes, the node operations).
#include <memory>

#include "engine/lua/lua.h"
#include "engine/tween/tween.h"

namespace engine::lua {

struct TweenBox {
  std::shared_ptr<Tween> tween;
};

inline constexpr const char* kTweenClass = "Engine.Tweening.Tween";

template <typename T>
struct LuaType<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Tween, T>>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& t) {
    if (!t)
      lua_pushnil(L);
    else
      PushBox(L, TweenBox{t}, kTweenClass, true);
  }
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || ToBox<TweenBox>(L, i); }
  static std::shared_ptr<T> Check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    auto* box = ToBox<TweenBox>(L, i);
    if (!box) ThrowArgError(L, i, kTweenClass);
    if constexpr (std::is_same_v<T, Tween>) {
      return box->tween;
    } else {
      auto t = std::dynamic_pointer_cast<T>(box->tween);
      if (!t) ThrowArgError(L, i, kTweenClass);
      return t;
    }
  }
  static std::string Name() { return kTweenClass; }
};

}  // namespace engine::lua
