/*
 * Owns a Lua state and the Runtime attached to it, and gives the binding layer its protected
 * calls, error reporting and registry references. Script text is compiled and run through PCall,
 * whose failures get a traceback and end in ReportError, which hands them to the sink or, without
 * one, to the log. Sink and module loader are shared by all servers in the process. Init registers
 * the bound classes once; references may outlive the server, as a shared flag tells them the state
 * is gone.
 */
#include "engine/lua/lua_server.h"

#include <mutex>
#include <utility>

#include "engine/core/log.h"
#include "engine/lua/lua_bytes.h"
#include "engine/lua/lua_runtime.h"

namespace engine::lua {
namespace {

// The sink is never deleted, so an error reported during static destruction still finds it.
ErrorSink& Sink() {
  static ErrorSink* s = new ErrorSink();
  return *s;
}
ModuleLoader& Loader() {
  static ModuleLoader* l = new ModuleLoader();
  return *l;
}

// Message handler of every protected call: the message (or a description of a non-string error
// object) with the traceback of the stack that raised it.
int Traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    // luaL_callmeta pushes the __tostring result only if the metafield exists; the string stays on
    // the stack, which keeps msg valid for the traceback.
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
      msg = lua_tostring(L, -1);
    else
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  // Level 1 leaves this handler itself out of the traceback.
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Runs the sink inside a protected call so that a Lua error raised by the sink (it may call into
// the scripts) cannot unwind through native frames.
int SinkTrampoline(lua_State* L) {
  const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
  Sink()(*text);
  return 0;
}

// package.searchers entry: asks the program's loader for the module's bytes.
int ModuleSearcher(lua_State* L) {
  size_t n = 0;
  const char* name = luaL_checklstring(L, 1, &n);
  int status = -1;  // -1 not found; otherwise the luaL_loadbuffer status
  {
    // lua_error below may jump past C++ destructors, so the strings live in this inner block and
    // are gone before it is reached.
    std::optional<std::string> bytes;
    if (Loader()) {
      try {
        bytes = Loader()(std::string(name, n));
      } catch (const std::exception& e) {
        Log::Error(std::string("module loader failed for ") + name + ": " + e.what());
      }
    }
    if (bytes) {
      std::string chunkName = "@" + std::string(name, n);
      status = luaL_loadbuffer(L, bytes->data(), bytes->size(), chunkName.c_str());
      if (status != LUA_OK) Log::Error("=====================> load lua file : " + std::string(name, n));
    }
  }
  if (status == -1) {
    // A string returned in place of a loader tells require to try the next searcher, and joins its
    // message if none succeeds.
    lua_pushfstring(L, "no script '%s' in the script archives", name);
    return 1;
  }
  if (status != LUA_OK) return lua_error(L);  // the compiler's message is on the top
  // The compiled chunk lies below the name; require calls the chunk with the name as its extra
  // argument.
  lua_pushstring(L, name);
  return 2;
}

}  // namespace

void SetErrorSink(ErrorSink sink) { Sink() = std::move(sink); }
void SetModuleLoader(ModuleLoader loader) { Loader() = std::move(loader); }

void ReportError(lua_State* L, const std::string& text) {
  if (!Sink()) {
    Log::Error(text);
    return;
  }
  if (!L) {
    Sink()(text);
    return;
  }
  // The saved top lets both outcomes leave the caller's stack as it was. The sink gets text by
  // address, which holds because the call ends before this function returns.
  int top = lua_gettop(L);
  lua_pushcfunction(L, SinkTrampoline);
  lua_pushlightuserdata(L, const_cast<std::string*>(&text));
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    const char* m = lua_tostring(L, -1);
    Log::Error(std::string("error inside the Lua error sink: ") + (m ? m : "?"));
  }
  lua_settop(L, top);
}

LuaServer::LuaServer() {
  L_ = luaL_newstate();
  // The pointer goes into the extra space before any coroutine is made: Lua copies the main
  // thread's extra space into new threads, which is how RuntimeOf works on them too.
  auto* rt = new Runtime();
  rt->main = L_;
  rt->server = this;
  *static_cast<Runtime**>(lua_getextraspace(L_)) = rt;
  luaL_openlibs(L_);
  lua_pushcfunction(L_, Traceback);
  rt->errorRef = luaL_ref(L_, LUA_REGISTRYINDEX);
  // Our searcher right after package.preload, before Lua's file searchers.
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "searchers");
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
  // Moves entries up from the end so that none is overwritten: with n = 4, 4 goes to 5, 3 to 4 and
  // 2 to 3, which frees slot 2.
  for (lua_Integer i = n; i >= 2; --i) {
    lua_rawgeti(L_, -1, i);
    lua_rawseti(L_, -2, i + 1);
  }
  lua_pushcfunction(L_, ModuleSearcher);
  lua_rawseti(L_, -2, 2);
  lua_pop(L_, 2);
  InstallClassMachinery(L_, rt);
  InstallValueTypes(L_);
  InstallBytes(L_);
}

LuaServer::~LuaServer() {
  Runtime* rt = RuntimeOf(L_);
  *rt->alive = false;
  // The flag is cleared first, so references released during or after the close skip luaL_unref.
  // The Runtime goes last because finalizers may still use it, and the adapters it holds are
  // destroyed with it.
  lua_close(L_);
  delete rt;
}

int LuaServer::errorFunctionRef() const { return RuntimeOf(L_)->errorRef; }

LuaServer* LuaServer::From(lua_State* L) { return L ? RuntimeOf(L)->server : nullptr; }

void LuaServer::Init(std::function<void(int)> progress, std::function<void()> completion, bool openExtLibs) {
  if (initialised_) {  // registering twice would add every function again as its own overload
    Log::Warning("LuaServer: classes are registered already");
    if (completion) completion();
    return;
  }
  if (openExtLibs) {
    DoString(
        "orvan = orvan or {}\n"
        "function orvan.isnull(o) return o == nil or Engine.Object.IsNull(o) end\n"
        "function orvan.typeof(o) local m = getmetatable(o) return type(m) == 'table' and m.__name or type(o) end\n",
        "=orvan");
  }
  RegisterBindLists(L_, progress);
  initialised_ = true;
  if (completion) completion();
}

bool LuaServer::DoString(const std::string& text, const std::string& chunkName, int nresults) {
  if (luaL_loadbuffer(L_, text.data(), text.size(), chunkName.c_str()) != LUA_OK) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
    lua_pop(L_, 1);
    ReportError(L_, msg);
    return false;
  }
  // On success nresults values stay on the stack for the caller to pop; on failure nothing is
  // left.
  return PCall(L_, 0, nresults);
}

bool PCall(lua_State* L, int nargs, int nresults) {
  // With five slots in use and nargs 2, base is 3: the handler goes in at 3 and the function moves
  // to 4. Function and arguments are consumed whether or not the call succeeds.
  int base = lua_gettop(L) - nargs;  // the function's slot
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  int status = lua_pcall(L, nargs, nresults, base);
  if (status == LUA_OK) {
    if (nresults == 0)
      lua_settop(L, base - 1);  // one call: every lua_remove is a rotation and a settop
    else
      lua_remove(L, base);
    return true;
  }
  lua_remove(L, base);
  std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
  lua_pop(L, 1);
  ReportError(L, msg);
  return false;
}

int PushErrorFunction(lua_State* L) {
  lua_pushcfunction(L, Traceback);  // the registered one, without a registry lookup
  // The absolute index is what PCallWith expects as errSlot, and stays right as the function and
  // arguments are pushed above it.
  return lua_gettop(L);
}

bool PCallWith(lua_State* L, int errSlot, int nargs, int nresults) {
  if (lua_pcall(L, nargs, nresults, errSlot) == LUA_OK) return true;
  std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
  // Drops the message but keeps the handler, so the caller can use the slot for another call and
  // must remove it in the end.
  lua_settop(L, errSlot);
  ReportError(L, msg);
  return false;
}

// ---- LuaRef ----
struct LuaRef::Impl {
  lua_State* main;
  std::shared_ptr<bool> alive;
  int ref;
  Impl(lua_State* m, std::shared_ptr<bool> a, int r) : main(m), alive(std::move(a)), ref(r) {}
  Impl(const Impl&) = delete;
  ~Impl() {
    // Copies of a LuaRef share one Impl, so the registry slot is released once, with the last
    // copy.
    if (*alive) luaL_unref(main, LUA_REGISTRYINDEX, ref);
  }
};

LuaRef::LuaRef(lua_State* L, int idx) {
  // A nil or missing value leaves impl_ empty, so the reference is invalid from the start.
  if (lua_isnoneornil(L, idx)) return;
  Runtime* rt = RuntimeOf(L);
  lua_pushvalue(L, idx);
  if (L != rt->main) lua_xmove(L, rt->main, 1);
  int ref = luaL_ref(rt->main, LUA_REGISTRYINDEX);
  // Keeps the main thread rather than L, since L may be a coroutine that is collected before the
  // reference.
  impl_ = std::make_shared<Impl>(rt->main, rt->alive, ref);
}

bool LuaRef::valid() const { return impl_ && *impl_->alive; }

void LuaRef::Push(lua_State* L) const {
  if (!valid()) {
    // One value is pushed in either case, so the caller's stack count holds for an invalid
    // reference too.
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, impl_->ref);
}

lua_State* LuaRef::mainThread() const { return valid() ? impl_->main : nullptr; }

bool LuaRef::Call() const {
  if (!valid()) return false;
  Push(impl_->main);
  return PCall(impl_->main, 0, 0);
}

}  // namespace engine::lua
