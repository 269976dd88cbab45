#pragma once
// Lua coroutines as frame routines. obj:StartRoutine(f) on any component runs f as a coroutine:
// it is resumed once per frame's routine phase and what it yields is its wait:
//   coroutine.yield()                          next frame (nil does the same)
//   coroutine.yield(0.5)                       0.5 seconds of game time (a number)
//   coroutine.yield(Engine.WaitForSeconds(2))  the engine's wait objects:
//     Engine.WaitForSeconds(s), Engine.WaitForSecondsRealtime(s), Engine.WaitForEndOfFrame(),
//     Engine.NextFrame(), Engine.WaitUntil(function() return ready end),
//     Engine.WaitWhile(function() ... end)
//   coroutine.yield(operation)                 an AsyncOperation userdata, until it is done
// The routine ends when the function returns or raises (the error and its traceback reach the
// error sink), or when its owner is destroyed or deactivated.
#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/lua/lua_class.h"
#include "engine/lua/lua_server.h"
#include "engine/lua/lua_value.h"

namespace engine::lua {

class LuaRoutineBody : public RoutineBody {
 public:
  explicit LuaRoutineBody(LuaRef function) : function_(std::move(function)) {}
  ~LuaRoutineBody() override;
  bool Resume(YieldInstruction& next) override;
  std::string Describe() const override { return "lua routine"; }

 private:
  LuaRef function_;
  LuaRef thread_;          // the coroutine, made on the first step
  lua_State* co_ = nullptr;
};

// Wait objects and operations as boxed userdata.
template <>
struct LuaType<YieldInstruction> {
  static void Push(lua_State* L, YieldInstruction y) { PushBox(L, std::move(y), "Engine.YieldInstruction", true); }
  static bool Is(lua_State* L, int i) { return ToBox<YieldInstruction>(L, i) != nullptr; }
  static YieldInstruction Check(lua_State* L, int i) {
    if (auto* y = ToBox<YieldInstruction>(L, i)) return *y;
    ThrowArgError(L, i, "Engine.YieldInstruction");
  }
  static std::string Name() { return "Engine.YieldInstruction"; }
};
template <>
struct LuaType<std::shared_ptr<AsyncOperation>> {
  static void Push(lua_State* L, std::shared_ptr<AsyncOperation> op) {
    if (!op)
      lua_pushnil(L);
    else
      PushBox(L, std::move(op), "Engine.AsyncOperation", true);
  }
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || ToBox<std::shared_ptr<AsyncOperation>>(L, i); }
  static std::shared_ptr<AsyncOperation> Check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (auto* p = ToBox<std::shared_ptr<AsyncOperation>>(L, i)) return *p;
    ThrowArgError(L, i, "Engine.AsyncOperation");
  }
  static std::string Name() { return "Engine.AsyncOperation"; }
};

// Starts the function at idx as a routine owned by `owner`; invalid when it ended at once.
RoutineHandle StartLuaRoutine(lua_State* L, int idx, ObjectHandle owner);

// The wait a yielded value stands for (see above); false for a value that is none of them.
bool ToYieldInstruction(lua_State* L, int idx, YieldInstruction& out);

}  // namespace engine::lua
