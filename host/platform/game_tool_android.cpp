// GameTool's calls into the host activity by method name, and the parameter reader of the
// native messages.
#include <lua.hpp>

#include <nlohmann/json.hpp>

#include "host/platform/game_tool.h"

namespace OrvanClient {

void GameTool::CallAndroidFunc(const std::string& funcName, const engine::NativeArgs& paramArr) {
  try {
    engine::NativeBridge::Call(funcName, paramArr);
  } catch (const std::exception& ex) {
    engine::Log::Error(ex.what());
  }
}

namespace {

// Name and arguments of a script call: booleans, numbers (as 32-bit integers) and strings are
// passed on; values of other types are left out. False when argument 1 is not a name.
bool ReadScriptCall(lua_State* l, std::string& name, engine::NativeArgs& args) {
  size_t n = 0;
  const char* s = lua_type(l, 1) == LUA_TSTRING ? lua_tolstring(l, 1, &n) : nullptr;
  if (!s) return false;
  name.assign(s, n);
  const int top = lua_gettop(l);
  for (int i = 2; i <= top; ++i) {
    switch (lua_type(l, i)) {
      case LUA_TBOOLEAN: args.emplace_back(static_cast<bool>(lua_toboolean(l, i))); break;
      case LUA_TNUMBER: {
        int isInt = 0;
        lua_Integer v = lua_tointegerx(l, i, &isInt);
        if (!isInt) v = static_cast<lua_Integer>(lua_tonumber(l, i));  // 2.5 passes 2, as a cast does
        args.emplace_back(static_cast<int32_t>(v));
        break;
      }
      case LUA_TSTRING: {
        size_t len = 0;
        const char* str = lua_tolstring(l, i, &len);
        args.emplace_back(std::string(str, len));
        break;
      }
      default: break;
    }
  }
  return true;
}

// Both raw functions finish their native work (and drop every C++ object) before they return to
// Lua; they raise no Lua error. `call` runs the method and throws what the bridge throws.
template <typename Call>
int RunScriptCall(lua_State* l, const char* label, Call call) {
  bool ok = false;
  {
    std::string name;
    engine::NativeArgs args;
    if (!ReadScriptCall(l, name, args)) {
      engine::Log::Error(std::string(label) + ": argument 1 must be the method name");
    } else {
      try {
        call(name, args);
        ok = true;
      } catch (const std::exception& ex) {
        engine::Log::Error(ex.what());
      }
    }
  }
  if (!ok) return 0;
  lua_pushboolean(l, 1);
  return 1;
}

}  // namespace

int GameTool::CallAndroidFunc(lua_State* l) {
  return RunScriptCall(l, "CallAndroidFunc", [](const std::string& name, const engine::NativeArgs& args) {
    engine::NativeBridge::Call(name, args);
  });
}

int GameTool::CallAndroidFuncOnUIThread(lua_State* l) {
  return RunScriptCall(l, "CallAndroidFuncOnUIThread", [](const std::string& name, const engine::NativeArgs& args) {
    // The task owns its copies; a failure inside it is the UI thread's to report.
    engine::NativeBridge::RunOnUiThread([name, args] { engine::NativeBridge::Call(name, args); });
  });
}

std::optional<std::map<std::string, std::string>> GameTool::ParseJsonToDic(const std::string& jsonStr) {
  nlohmann::json j = nlohmann::json::parse(jsonStr, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::Log::Error("ParseJsonToDic: not a JSON object: " + jsonStr);
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  for (auto& [k, v] : j.items()) {
    if (v.is_string())
      out[k] = v.get<std::string>();
    else if (v.is_boolean())
      out[k] = v.get<bool>() ? "True" : "False";
    else if (v.is_null())
      out[k] = "";
    else
      out[k] = v.dump();
  }
  return out;
}

}  // namespace OrvanClient
