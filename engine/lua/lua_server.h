#pragma once
// The Lua state and the calls into it. See engine/lua/lua.h for the whole layer.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine::lua {

// One sink for the whole process: every Lua error raised inside a protected call that this layer
// makes (PCall, DoString, delegate adapters, Lua routines) arrives here as message + traceback.
// Without a sink the text goes to the error log.
using ErrorSink = std::function<void(const std::string& messageAndTraceback)>;
void SetErrorSink(ErrorSink sink);
// Hands `text` to the sink (or the log). Public for native code that makes its own protected calls.
void ReportError(lua_State* L, const std::string& text);

// One module loader for the whole process: `require(name)` asks it for the chunk's bytes before
// Lua's own file searchers. The bytes are compiled with chunk name "@"+name; a compile error logs
// "=====================> load lua file : "+name and raises the compiler's message. nullopt lets
// the remaining searchers run.
using ModuleLoader = std::function<std::optional<std::string>(const std::string& name)>;
void SetModuleLoader(ModuleLoader loader);

class LuaServer {
 public:
  // A new state with Lua's standard libraries, the traceback error function, the module
  // searcher and the layer's own machinery (value types, object userdata, delegates).
  LuaServer();
  ~LuaServer();  // closes the state; adapters and routines that outlive it become inert
  LuaServer(const LuaServer&) = delete;
  LuaServer& operator=(const LuaServer&) = delete;

  lua_State* L() const { return L_; }
  // Registry reference of the traceback error function (for lua_pcall's message handler).
  int errorFunctionRef() const;

  // Registers the bind lists in ascending order, list by list, entries in position order,
  // calling `progress` with a percentage (0..100) after each list and `completion` once at the
  // end. Today this all happens before Init returns; callers must not rely on that (completion
  // may come in a later frame). `openExtLibs` also opens the layer's helper library: the global
  // table `orvan` with `orvan.isnull(obj)` and `orvan.typeof(obj)`. A second Init registers
  // nothing again (logged) and calls `completion` at once.
  void Init(std::function<void(int percent)> progress, std::function<void()> completion, bool openExtLibs);
  bool initialised() const { return initialised_; }

  // Compiles and runs `text` through PCall; false (after the sink ran) on a compile or run
  // error. `nresults` values are left on the stack on success.
  bool DoString(const std::string& text, const std::string& chunkName = "=chunk", int nresults = 0);

  static LuaServer* From(lua_State* L);  // the server owning L (or one of its threads)

 private:
  lua_State* L_ = nullptr;
  bool initialised_ = false;
};

// Calls the function below `nargs` arguments on the top of the stack with the traceback error
// function. true: `nresults` results replace function and arguments. false: the error message
// with its traceback went to the sink and the stack is as it was before the function was pushed.
bool PCall(lua_State* L, int nargs, int nresults);

// The cheaper form for hot calls (entry points every frame): push the error function first,
// then the function and its arguments, and call with the error function's slot; nothing has to
// be rotated into place.
//   int top = lua_gettop(L); int err = PushErrorFunction(L);
//   <push function, args>; PCallWith(L, err, nargs, 0); lua_settop(L, top);
// On failure the message went to the sink and the stack is back at `err` (the error function
// stays for the caller's settop).
int PushErrorFunction(lua_State* L);
bool PCallWith(lua_State* L, int errSlot, int nargs, int nresults);

// A strong reference to one Lua value (a function handed to native code, a table), on the main
// thread of its state. Copies share the reference. Inert once the state is closed.
class LuaRef {
 public:
  LuaRef() = default;
  LuaRef(lua_State* L, int idx);  // references the value at idx; nil makes an empty ref
  bool valid() const;             // set and its state still open
  // Pushes the value (nil when not valid) on L, which must belong to the same state.
  void Push(lua_State* L) const;
  lua_State* mainThread() const;  // null when not valid
  // Calls the referenced function with no arguments through PCall; false on any failure.
  bool Call() const;
  bool operator==(const LuaRef& o) const { return impl_ == o.impl_; }

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace engine::lua
