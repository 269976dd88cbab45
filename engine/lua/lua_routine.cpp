/*
 * Drives a Lua function as a coroutine, one step per Resume call, and turns what it yields into
 * the wait before the next step. The first step creates the coroutine and later ones continue it;
 * a return or an error ends it. Once the state is closed, Resume reports the end.
 */
#include "engine/lua/lua_routine.h"

#include "engine/core/log.h"
#include "engine/lua/lua_class.h"
#include "engine/lua/lua_runtime.h"
#include "engine/lua/lua_value.h"

namespace engine::lua {

LuaRoutineBody::~LuaRoutineBody() = default;  // the references release the coroutine and function

bool LuaRoutineBody::Resume(YieldInstruction& next) {
  lua_State* L = function_.mainThread();
  if (!L) return false;
  int nargs = 0;
  if (!co_) {
    co_ = lua_newthread(L);
    // co_ is a bare pointer, so this reference must hold the thread before the pop, or the
    // collector could free it.
    thread_ = LuaRef(L, -1);
    lua_pop(L, 1);
    function_.Push(co_);
  } else if (lua_status(co_) != LUA_YIELD) {
    return false;
  }
  int nres = 0;
  int status = lua_resume(co_, L, nargs, &nres);
  if (status == LUA_OK) {
    lua_pop(co_, nres);
    return false;
  }
  if (status != LUA_YIELD) {
    const char* m = lua_tostring(co_, -1);
    // An error leaves the coroutine's stack as it was, so the traceback is read from co_ and built
    // on L.
    luaL_traceback(L, co_, m ? m : "(error object is not a string)", 0);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_settop(co_, 0);
    ReportError(L, text);
    return false;
  }
  YieldInstruction y;
  // -nres is the first yielded value: for yield(0.5, x) nres is 2 and -2 is 0.5. Further values
  // are ignored.
  if (nres > 0 && !ToYieldInstruction(co_, -nres, y)) {
    Log::Warning("Lua routine yielded a " + TypeNameAt(co_, -nres) + ": waiting one frame");
    y = YieldInstruction{};
  }
  lua_pop(co_, nres);
  next = std::move(y);
  return true;
}

bool ToYieldInstruction(lua_State* L, int idx, YieldInstruction& out) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: out = YieldInstruction{}; return true;
    case LUA_TNUMBER: out = YieldInstruction::From(WaitForSeconds{static_cast<float>(lua_tonumber(L, idx))}); return true;
    case LUA_TUSERDATA:
      if (auto* y = ToBox<YieldInstruction>(L, idx)) {
        out = *y;
        return true;
      }
      if (auto* op = ToBox<std::shared_ptr<AsyncOperation>>(L, idx)) {
        out = YieldInstruction::From(*op);
        return true;
      }
      if (auto* h = ToBox<RoutineHandle>(L, idx)) {
        out = YieldInstruction::From(*h);
        return true;
      }
      return false;
    default: return false;
  }
}

RoutineHandle StartLuaRoutine(lua_State* L, int idx, ObjectHandle owner) {
  return RoutineScheduler::Start(owner, std::make_unique<LuaRoutineBody>(LuaRef(L, idx)));
}

}  // namespace engine::lua
