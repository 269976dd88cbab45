// The wait objects Lua routines yield, and Engine.AsyncOperation (BindEngine, position 7).
#include "engine/core/routine.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

// Each New returns a YieldInstruction, not the struct its class is named for, so Lua routines
// yield the same value that the scheduler's Ready switches on. For example, 0.5 passed to
// Engine.WaitForSeconds gives kind GameSeconds with seconds 0.5.
void BindRoutines(lua_State* L) {
  ClassBuilder<WaitForSeconds>(L, "Engine.WaitForSeconds").Static("New", [](float s) {
    return YieldInstruction::From(WaitForSeconds{s});
  }, "seconds", "game time");
  ClassBuilder<WaitForSecondsRealtime>(L, "Engine.WaitForSecondsRealtime").Static("New", [](float s) {
    return YieldInstruction::From(WaitForSecondsRealtime{s});
  }, "seconds");
  ClassBuilder<WaitForEndOfFrame>(L, "Engine.WaitForEndOfFrame").Static("New", [] {
    return YieldInstruction::From(WaitForEndOfFrame{});
  });
  ClassBuilder<NextFrame>(L, "Engine.NextFrame").Static("New", [] { return YieldInstruction::From(NextFrame{}); });
  ClassBuilder<WaitUntil>(L, "Engine.WaitUntil").Static("New", [](std::function<bool()> f) {
    return YieldInstruction::From(WaitUntil{std::move(f)});
  }, "predicate");
  // From wraps the predicate in a negation, so this wait also has kind Until.
  ClassBuilder<WaitWhile>(L, "Engine.WaitWhile").Static("New", [](std::function<bool()> f) {
    return YieldInstruction::From(WaitWhile{std::move(f)});
  }, "predicate");
  using Op = std::shared_ptr<AsyncOperation>;
  // Bound on the shared_ptr itself, hence the double dereference in the getters.
  ClassBuilder<Op>(L, "Engine.AsyncOperation")
      .Property("isDone", [](Op* op) { return (*op)->isDone(); })
      .Property("progress", [](Op* op) { return (*op)->progress(); });
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 7, BindRoutines)

}  // namespace engine::lua
