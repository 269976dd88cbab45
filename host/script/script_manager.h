#pragma once
// The owner of the one Lua state: the error sink and module loader of the binding layer, the
// script archives gathered from the script bundles, class registration, the main module and the
// main table whose functions native code calls by name (the entry points). Main thread only.
#include <lua.hpp>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/core/routine.h"
#include "engine/lua/lua_server.h"
#include "host/core/script_interface.h"
#include "host/core/singleton.h"

namespace OrvanClient {

class ZipFile;

// Arguments native code passes to script entry points: nil, boolean, integer, number, string, a
// table of strings made fresh for the call, or a Lua value held by native code.
using ScriptArg = std::variant<std::monostate, bool, int64_t, double, std::string, ScriptTable, engine::lua::LuaRef>;

class ScriptManager : public Singleton<ScriptManager> {
 public:
  using ScriptTickCallBack = std::function<void(int)>;

  static ScriptManager& GetInstance() { return Instance(); }
  ScriptManager();
  virtual ~ScriptManager();

  // Installs the error sink and the module loader, then makes a new server (and Lua state),
  // replacing any earlier one; what is loaded stays loaded.
  virtual void Init();
  // Starts the loading routine unless the scripts are loaded already.
  virtual void StartLoadScript();
  virtual void SetLoadScriptTickCallback(ScriptTickCallBack func) { mScriptTickCallBack = std::move(func); }
  virtual bool IsLoadFinish() const { return mLoadFinish; }
  // Calls the main table's "Update" when loaded.
  virtual void OnUpdate();

  // Calls the main-table function `name`: false (silently) when the scripts are not loaded,
  // false with an error when the field is not a function, true otherwise, even when the
  // function raised (the error went to the sink).
  virtual bool CallFunction(const std::string& name, const std::vector<ScriptArg>& args = {});
  // The same, with the function's first return value in retVal (empty when not called or when
  // it returned nothing).
  bool CallFunction(const std::string& name, engine::lua::LuaRef& retVal);
  template <typename A>
    requires std::constructible_from<ScriptArg, A> && (!std::is_same_v<A, engine::lua::LuaRef&>)
  bool CallFunction(const std::string& name, A&& param) {
    return CallFunction(name, std::vector<ScriptArg>{ScriptArg(std::forward<A>(param))});
  }
  template <typename A, typename B>
    requires std::constructible_from<ScriptArg, A> && std::constructible_from<ScriptArg, B>
  bool CallFunction(const std::string& name, A&& param1, B&& param2) {
    return CallFunction(name,
                        std::vector<ScriptArg>{ScriptArg(std::forward<A>(param1)), ScriptArg(std::forward<B>(param2))});
  }

  lua_State* GetLuaState() const { return mLuaServer ? mLuaServer->L() : nullptr; }
  // Registry reference of the traceback error function (LUA_NOREF without a state).
  int GetLuaErrorHandler() const { return mLuaServer ? mLuaServer->errorFunctionRef() : LUA_NOREF; }
  // Runs `str` as a chunk, making the state first when there is none.
  void DoString(const std::string& str);
  // Lua heap in use, in kilobytes (0 without a state).
  virtual int GetMemory();
  // step 0: a full collection; otherwise one incremental step of that size.
  int RunGC(int step);
  virtual void StopGC();

  // Replaces module `name` ("ui.login") with the chunk `code` while the game runs: later
  // requires get the new code; a loaded module's package.loaded entry becomes the new chunk's
  // result (the main table too, for "main"), then the main table's optional OnReload(name) runs.
  // A chunk that does not compile or raises goes to the error sink and leaves the old module
  // running; false then. chunkName names the file in error messages.
  bool ReloadModule(const std::string& name, const std::string& code, const std::string& chunkName);

  // Archives mapped so far: entry path -> archive (for diagnostics and tests).
  size_t MappedScriptCount() const { return mBundleZipFileDic.size(); }

 protected:
  void LoadScriptResMode();
  engine::Routine _LoadScriptFromBundle();
  void OnLoadComplete();
  void OnError(const std::string& err);
  std::optional<std::string> RawFileLoader(const std::string& name);
  // Pushes the value of a ScriptArg on the state.
  void PushArg(lua_State* L, const ScriptArg& a);
  // Pushes the main-table function `name`; false (nothing pushed) when the call must not happen.
  bool PushEntryPoint(const std::string& name);
  // The state of the main table once loaded (a later Init makes a new state beside it), else
  // the current one.
  lua_State* ScriptState() const;

  std::unique_ptr<engine::lua::LuaServer> mLuaServer;
  engine::lua::LuaRef mLuaGameObj;
  engine::lua::LuaRef mLuaUpdateFunc;
  ScriptTickCallBack mScriptTickCallBack;
  bool mLoadFinish = false;
  bool mLoading = false;
  std::unordered_map<std::string, std::shared_ptr<ZipFile>> mBundleZipFileDic;
  // Reloaded sources by entry path ("ui/login.lua"): they win over the archives.
  std::unordered_map<std::string, std::string> mReloadedSources;
  // Servers replaced by a second Init stay open: the main table (and every Lua function handed
  // to native code) lives in the state that ran the main module, and must stay callable.
  std::vector<std::unique_ptr<engine::lua::LuaServer>> mRetiredServers;
};

}  // namespace OrvanClient
