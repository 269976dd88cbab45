/*
 * Backs the adapters through which native code calls Lua functions, one per function and
 * signature. The Runtime's map finds them through weak pointers, while a bounded ring holds recent
 * ones strongly so that they survive between calls. Each adapter pins its function with a registry
 * reference, given back only while the state is open.
 */
#include "engine/lua/lua_delegate.h"

#include "engine/core/log.h"
#include "engine/lua/lua_runtime.h"

namespace engine::lua::detail {

std::shared_ptr<void> FindAdapter(lua_State* L, int idx, const void* sigKey) {
  Runtime* rt = RuntimeOf(L);
  auto it = rt->adapters.find({lua_topointer(L, idx), sigKey});
  if (it == rt->adapters.end()) return nullptr;
  // An expired entry gives null like a missing one, and AdapterOf then makes and stores a
  // replacement.
  return it->second.lock();
}

void StoreAdapter(lua_State* L, int idx, const void* sigKey, std::weak_ptr<void> adapter) {
  Runtime* rt = RuntimeOf(L);
  // An adapter keeps its function alive, so a live entry's key cannot be reused by another
  // function; expired entries are dropped now and then.
  if (rt->adapters.size() >= 256 && rt->adapters.size() % 256 == 0) {
    for (auto it = rt->adapters.begin(); it != rt->adapters.end();)
      it = it->second.expired() ? rt->adapters.erase(it) : std::next(it);
  }
  if (auto strong = adapter.lock()) {
    // Once 64 are held, the 65th replaces slot 0 and the 66th slot 1.
    if (rt->recentAdapters.size() < Runtime::kRecentAdapters)
      rt->recentAdapters.push_back(std::move(strong));
    else
      rt->recentAdapters[rt->recentNext++ % Runtime::kRecentAdapters] = std::move(strong);
  }
  rt->adapters[{lua_topointer(L, idx), sigKey}] = std::move(adapter);
}

AdapterRef::AdapterRef(lua_State* L, int idx) {
  Runtime* rt = RuntimeOf(L);
  main = rt->main;
  alive = rt->alive;
  lua_pushvalue(L, idx);
  if (L != main) lua_xmove(L, main, 1);
  ref = luaL_ref(main, LUA_REGISTRYINDEX);
}

AdapterRef::~AdapterRef() {
  // An adapter can outlive the state; main then dangles, and the flag stops the unref.
  if (*alive) luaL_unref(main, LUA_REGISTRYINDEX, ref);
}

void ReportResultMismatch(lua_State* L, int idx, const std::string& expected) {
  std::string text = "delegate result: " + expected + " expected, got " + TypeNameAt(L, idx);
  luaL_traceback(L, L, text.c_str(), 0);
  std::string full = lua_tostring(L, -1);
  lua_pop(L, 1);
  ReportError(L, full);
}

void ReportDeadState() { Log::Warning("Lua delegate called after its Lua state was closed"); }

}  // namespace engine::lua::detail
