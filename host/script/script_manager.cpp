/*
 * Collects Lua scripts from zip archives, runs the main module, and lets native code call the
 * functions of the table it returns. Loading is a coroutine that maps entry paths to archives, one
 * archive a frame, and then initialises the Lua server, whose completion callback requires main
 * and keeps references to its table and Update. The module loader reads that map after the
 * reloaded sources, so the map must be filled before main is required. Script errors pass through
 * one sink, which logs them and, once loading has finished, hands them to a Lua global.
 */
#include "host/script/script_manager.h"

#include "engine/assets/bundle_package.h"
#include "engine/assets/text_asset.h"
#include "engine/core/log.h"
#include "host/assets/depot_manager.h"
#include "host/core/app_interface.h"
#include "host/platform/zip_utility.h"

namespace OrvanClient {
namespace {

// The map is sized for this many entries up front, so filling it does not rehash until more
// scripts than that are mapped.
constexpr size_t kArchiveMapCapacity = 8192;

bool HasUpperCase(const std::string& s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// The size test comes first because size() - 4 would wrap around for a shorter string. The match
// is case-sensitive: "ui/upper.LUA" is refused.
bool EndsWithLua(const std::string& s) { return s.size() >= 4 && s.compare(s.size() - 4, 4, ".lua") == 0; }

}  // namespace

namespace {
// Code below the script layer reaches the scripts through ScriptInterface.
const bool kScriptInterfaceSet = [] {
  ScriptInterface::CallFunction = [](const std::string& name, const std::string& text, const ScriptTable& table) {
    return ScriptManager::GetInstance().CallFunction(name, {ScriptArg(text), ScriptArg(table)});
  };
  // HasInstance is asked first, so a memory query made without a manager answers 0 and does not go
  // through GetInstance.
  ScriptInterface::MemoryKb = [] { return ScriptManager::HasInstance() ? ScriptManager::GetInstance().GetMemory() : 0; };
  return true;
}();
}  // namespace

ScriptManager::ScriptManager() { mBundleZipFileDic.reserve(kArchiveMapCapacity); }

ScriptManager::~ScriptManager() {
  // The sink and the loader are process-wide and point at this manager.
  if (mLuaServer) {
    // Init installs both callbacks along with the server, so a manager that never had a server
    // leaves the process-wide ones alone.
    engine::lua::SetErrorSink(nullptr);
    engine::lua::SetModuleLoader(nullptr);
  }
}

void ScriptManager::Init() {
  engine::lua::SetErrorSink([this](const std::string& err) { OnError(err); });
  engine::lua::SetModuleLoader([this](const std::string& name) { return RawFileLoader(name); });
  if (mLuaServer) mRetiredServers.push_back(std::move(mLuaServer));
  mLuaServer = std::make_unique<engine::lua::LuaServer>();
}

void ScriptManager::StartLoadScript() {
  if (mLoadFinish || mLoading) return;
  LoadScriptResMode();
}

void ScriptManager::LoadScriptResMode() {
  // Checked before mLoading is raised, so a call made before the host has set the hook changes
  // nothing and can be repeated.
  if (!AppInterface::StartCoroutine) {
    engine::Log::Error("ScriptManager: no entry component to run the script loading on");
    return;
  }
  mLoading = true;
  AppInterface::StartCoroutine(_LoadScriptFromBundle());
}

namespace {

// Maps the ".lua" entries of one script archive that no earlier archive holds. The archive keeps
// its own copy of the bytes, so the asset goes back at once.
void MapArchive(const std::string& path, std::unordered_map<std::string, std::shared_ptr<ZipFile>>& dic) {
  auto handle = DepotManager::GetInstance().LoadScript(path);
  if (!handle) return;  // the asset manager logged it; the other archives still load
  // An asset of another type gives null here and is reported. That path still reaches the Release
  // below, which gives back the reference LoadScript returned.
  auto* text = dynamic_cast<engine::TextAsset*>(handle->asset().get());
  if (!text) {
    engine::Log::Error("ScriptManager: script archive is not a text asset: " + path);
  } else if (auto zip = ZipUtility::CreateZipFile(ZipUtility::Bytes(text->bytes.begin(), text->bytes.end()))) {
    // Only names are taken here; an entry's content is read when RawFileLoader asks for it. The
    // entries share the archive, which stays alive while at least one name maps to it.
    for (auto& name : ZipUtility::GetEntryNames(zip))
      if (EndsWithLua(name)) dic.emplace(std::move(name), zip);  // an earlier archive keeps its entry
  } else {
    engine::Log::Error("ScriptManager: script archive cannot be opened: " + path);
  }
  handle->Release();
}

}  // namespace

engine::Routine ScriptManager::_LoadScriptFromBundle() {
  // Held by value in the coroutine frame, so the list cannot change across the suspensions below.
  const std::vector<std::string> paths = engine::BundlePackage::Current().scriptAssetPaths();
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    MapArchive(path, mBundleZipFileDic);
    // An archive that failed to load costs its frame too; only an empty path is passed over
    // without one.
    co_await engine::NextFrame{};
  }
  if (!mLuaServer) Init();
  // The progress callback is looked up at each report, so one set or replaced during loading still
  // takes effect.
  mLuaServer->Init([this](int percent) { if (mScriptTickCallBack) mScriptTickCallBack(percent); },
                   [this] { OnLoadComplete(); }, true);
}

void ScriptManager::OnLoadComplete() {
  // Cleared before main is tried, so after the early return below StartLoadScript can start a new
  // load.
  mLoading = false;
  lua_State* L = mLuaServer->L();
  int top = lua_gettop(L);
  // Going through require makes RawFileLoader supply main.lua and puts the result in
  // package.loaded, where ReloadModule later looks for "main".
  if (!mLuaServer->DoString("return require(\"main\")", "=ScriptManager", 1) || lua_type(L, -1) != LUA_TTABLE) {
    lua_settop(L, top);
    engine::Log::Error("ScriptManager: Load main.lua Error!");
    return;
  }
  mLuaGameObj = engine::lua::LuaRef(L, -1);
  lua_getfield(L, -1, "Update");
  // Update is optional: for anything but a function the reference stays empty and OnUpdate skips
  // it. Keeping it apart from the table saves a lookup by name each frame.
  mLuaUpdateFunc = lua_type(L, -1) == LUA_TFUNCTION ? engine::lua::LuaRef(L, -1) : engine::lua::LuaRef();
  lua_settop(L, top);
  // Set last, because it lets OnUpdate run and lets OnError call the Lua handler. An error raised
  // while main is still running is therefore only logged.
  mLoadFinish = true;
}

// Turns a module name into an entry path, "ui.login" into "ui/login.lua", and returns the source
// text, or nullopt after logging why there is none.
std::optional<std::string> ScriptManager::RawFileLoader(const std::string& name) {
  // An upper-case name is reported but still looked up unchanged, so "UI.Login" is found only if
  // an entry is spelled "UI/Login.lua".
  if (HasUpperCase(name)) engine::Log::Error("大写脚本名字:" + name);
  std::string path = name;
  for (char& c : path)
    if (c == '.') c = '/';
  path += ".lua";
  if (auto r = mReloadedSources.find(path); r != mReloadedSources.end()) return r->second;
  auto it = mBundleZipFileDic.find(path);
  if (it == mBundleZipFileDic.end()) {
    engine::Log::Error("ScriptManager: Can't Find ZipFile " + name + "!");
    return std::nullopt;
  }
  auto bytes = ZipUtility::GetUnzipData(it->second, path);
  if (!bytes) {
    engine::Log::Error("ScriptManager: Can't Find File " + name + "!");
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

// Compiles, then runs, then publishes. Until the chunk has succeeded at the first two, and for
// main has returned a table, package.loaded and mReloadedSources stay as they were, so a failure
// only has to restore the stack.
bool ScriptManager::ReloadModule(const std::string& name, const std::string& code, const std::string& chunkName) {
  // This must give the same path as RawFileLoader does, or the stored source would not be found by
  // a later require.
  std::string path = name;
  for (char& c : path)
    if (c == '.') c = '/';
  path += ".lua";
  lua_State* L = ScriptState();
  if (!L || !mLoadFinish) {
    // Not running yet: the first require reads the new code.
    mReloadedSources[path] = code;
    return true;
  }
  int top = lua_gettop(L);
  int err = engine::lua::PushErrorFunction(L);
  // The "@" marks the chunk name as a file name for Lua, so messages begin like
  // "src/ui/login.lua:1:".
  if (luaL_loadbuffer(L, code.data(), code.size(), ("@" + chunkName).c_str()) != LUA_OK) {
    // A compile failure does not pass through the error function, so the message is reported by
    // hand. It is copied first, since settop drops the string it points into.
    std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
    lua_settop(L, top);
    engine::lua::ReportError(L, msg);
    engine::Log::Error("ScriptManager: module " + name + " not reloaded, the old one keeps running");
    return false;
  }
  // The registry's loaded table is the one require consults, whatever scripts have done to the
  // package global.
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  bool loaded = lua_getfield(L, -1, name.c_str()) != LUA_TNIL;
  lua_pop(L, 2);
  if (!loaded) {
    // Compiled only: running a module nobody required yet would run it twice.
    lua_settop(L, top);
    mReloadedSources[path] = code;
    return true;
  }
  // Called as require calls a module: its name and where it was found.
  lua_pushlstring(L, name.data(), name.size());
  lua_pushlstring(L, chunkName.data(), chunkName.size());
  if (!engine::lua::PCallWith(L, err, 2, 1)) {
    lua_settop(L, top);
    engine::Log::Error("ScriptManager: module " + name + " not reloaded, the old one keeps running");
    return false;
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushboolean(L, 1);  // what require stores for a chunk that returns nothing
  }
  int result = lua_gettop(L);
  if (name == "main") {
    if (lua_type(L, result) != LUA_TTABLE) {
      lua_settop(L, top);
      engine::Log::Error("ScriptManager: the reloaded main module returned no table; the old main table keeps running");
      return false;
    }
    // Table and cached Update change together; otherwise OnUpdate would go on calling the old
    // function.
    mLuaGameObj = engine::lua::LuaRef(L, result);
    lua_getfield(L, result, "Update");
    mLuaUpdateFunc = lua_type(L, -1) == LUA_TFUNCTION ? engine::lua::LuaRef(L, -1) : engine::lua::LuaRef();
    lua_pop(L, 1);
  }
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, result);
  // Only this entry changes. A script that kept the old result in a local or a field still holds
  // the old one.
  lua_setfield(L, -2, name.c_str());
  lua_settop(L, top);
  mReloadedSources[path] = code;
  engine::Log::Info("ScriptManager: reloaded module " + name);
  // OnReload is optional: no "not found" error for a game without it.
  mLuaGameObj.Push(L);
  bool hasHook = lua_getfield(L, -1, "OnReload") == LUA_TFUNCTION;
  lua_settop(L, top);
  if (hasHook) CallFunction("OnReload", std::vector<ScriptArg>{ScriptArg(name)});
  return true;
}

void ScriptManager::OnError(const std::string& err) {
  engine::Log::Warning(err);
  if (!mLoadFinish) return;
  // The handler is sought in the state of the main table, which after a second Init is not the
  // current one.
  lua_State* L = mLuaGameObj.mainThread();
  if (!L) return;
  int top = lua_gettop(L);
  lua_getglobal(L, "__G__TRACKBACK__");
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_settop(L, top);
    return;
  }
  lua_pushlstring(L, err.data(), err.size());
  // No message handler of our own; but an error raised by the handler itself must not unwind
  // through this native frame, so it is caught here and only logged.
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    // lua_tostring gives null for an error value that is neither string nor number, and a
    // std::string cannot be built from null.
    const char* m = lua_tostring(L, -1);
    engine::Log::Error(std::string("__G__TRACKBACK__ raised: ") + (m ? m : "(not a string)"));
  }
  lua_settop(L, top);
}

void ScriptManager::PushArg(lua_State* L, const ScriptArg& a) {
  std::visit(
      [L](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, bool>) {
          lua_pushboolean(L, v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          lua_pushinteger(L, static_cast<lua_Integer>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          lua_pushnumber(L, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          lua_pushlstring(L, v.data(), v.size());
        } else if constexpr (std::is_same_v<T, ScriptTable>) {
          lua_createtable(L, 0, static_cast<int>(v.size()));
          for (const auto& [k, val] : v) {
            lua_pushlstring(L, k.data(), k.size());
            lua_pushlstring(L, val.data(), val.size());
            // The stack holds table, key, value here, hence -3; the call pops the last two and
            // leaves the table on top.
            lua_rawset(L, -3);
          }
        } else {
          v.Push(L);
        }
      },
      a);
}

bool ScriptManager::PushEntryPoint(const std::string& name) {
  lua_State* L = mLuaGameObj.mainThread();
  if (!L) return false;  // not loaded: silent
  mLuaGameObj.Push(L);
  lua_getfield(L, -1, name.c_str());
  lua_remove(L, -2);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    engine::Log::Error("ScriptManager : Function " + name + " Not Found!");
    return false;
  }
  return true;
}

bool ScriptManager::CallFunction(const std::string& name, const std::vector<ScriptArg>& args) {
  lua_State* L = mLuaGameObj.mainThread();
  if (!L) return false;
  int top = lua_gettop(L);
  // Error function first, so that nothing has to be rotated under the function: entry points
  // run every frame.
  int err = engine::lua::PushErrorFunction(L);
  mLuaGameObj.Push(L);
  if (lua_getfield(L, -1, name.c_str()) != LUA_TFUNCTION) {
    lua_settop(L, top);
    engine::Log::Error("ScriptManager : Function " + name + " Not Found!");
    return false;
  }
  // The stack is error function, table, function; this moves the function into the table's slot,
  // so the arguments can follow it directly.
  lua_replace(L, -2);
  for (const auto& a : args) PushArg(L, a);
  engine::lua::PCallWith(L, err, static_cast<int>(args.size()), 0);
  lua_settop(L, top);
  return true;
}

bool ScriptManager::CallFunction(const std::string& name, engine::lua::LuaRef& retVal) {
  // Emptied first, so a failed call cannot leave the value of an earlier one behind.
  retVal = {};
  lua_State* L = mLuaGameObj.mainThread();
  if (!L) return false;
  int top = lua_gettop(L);
  if (!PushEntryPoint(name)) return false;
  if (engine::lua::PCall(L, 0, 1)) retVal = engine::lua::LuaRef(L, -1);
  lua_settop(L, top);
  return true;
}

void ScriptManager::OnUpdate() {
  if (!mLoadFinish || !mLuaUpdateFunc.valid()) return;
  lua_State* L = mLuaUpdateFunc.mainThread();
  int top = lua_gettop(L);
  int err = engine::lua::PushErrorFunction(L);
  mLuaUpdateFunc.Push(L);
  engine::lua::PCallWith(L, err, 0, 0);
  lua_settop(L, top);
}

void ScriptManager::DoString(const std::string& str) {
  if (!mLuaServer) Init();
  // The code doubles as its own chunk name, so an error message quotes the start of it.
  mLuaServer->DoString(str, str);
}

lua_State* ScriptManager::ScriptState() const {
  if (lua_State* L = mLuaGameObj.mainThread()) return L;
  return GetLuaState();
}

int ScriptManager::GetMemory() {
  lua_State* L = ScriptState();
  return L ? lua_gc(L, LUA_GCCOUNT) : 0;
}

int ScriptManager::RunGC(int step) {
  lua_State* L = ScriptState();
  if (!L) return 0;
  // A full collection returns 0; a step returns 1 when it completed a cycle.
  return step == 0 ? lua_gc(L, LUA_GCCOLLECT) : lua_gc(L, LUA_GCSTEP, step);
}

void ScriptManager::StopGC() {
  // Automatic collection then stays off, but RunGC(0) still collects on request.
  if (lua_State* L = ScriptState()) lua_gc(L, LUA_GCSTOP);
}

}  // namespace OrvanClient
