// OrvanClient.GameTool as scripts see it (BindCustom, position 40).
#include "engine/lua/lua.h"
#include "engine/native/native_bridge.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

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

int CallAndroidFunc(lua_State* l) {
  return RunScriptCall(l, "CallAndroidFunc", [](const std::string& name, const engine::NativeArgs& args) {
    engine::NativeBridge::Call(name, args);
  });
}

int CallAndroidFuncOnUIThread(lua_State* l) {
  return RunScriptCall(l, "CallAndroidFuncOnUIThread", [](const std::string& name, const engine::NativeArgs& args) {
    // The task owns its copies; a failure inside it is the UI thread's to report.
    engine::NativeBridge::RunOnUiThread([name, args] { engine::NativeBridge::Call(name, args); });
  });
}

void BindGameTool(lua_State* L) {
  using B = GameTool::Bytes;
  ClassBuilder<GameTool>(L, "OrvanClient.GameTool")
      // Lua strings carry both bytes and texts: Decrypt and GetMD5 take the text forms here.
      .Static("Encrypt", &GameTool::Encrypt)
      .Static("Decrypt", static_cast<std::optional<std::string> (*)(const std::string&, const std::string&,
                                                                     const std::string&)>(&GameTool::Decrypt))
      .Static("ConvertToHex", &GameTool::ConvertToHex)
      .Static("GetMD5", static_cast<std::string (*)(const std::string&)>(&GameTool::GetMD5))
      .Static("GetMD5FromUtf8", &GameTool::GetMD5FromUtf8)
      .Static("ToU64String", &GameTool::ToU64String)
      .Static("GetCRC32", &GameTool::GetCRC32)
      .Static("GetDecryptKey", &GameTool::GetDecryptKey)
      .Static("CampareString", &GameTool::CampareString)
      .Static("GetRemainder", &GameTool::GetRemainder)
      .Static("GetTimeStamp", &GameTool::GetTimeStamp)
      .Static("GetHostTime", &GameTool::GetHostTime)
      .Static("GetPositionBy", &GameTool::GetPositionBy)
      .Static("GetDeviceID", &GameTool::GetDeviceID)
      .Static("GetIpAddress",
              [](const std::string& host) {
                auto [v4, v6] = GameTool::GetIpAddress(host);
                return std::make_tuple(v4, v6);
              })
      .Static("RunGC", &GameTool::RunGC)
      .Static("ShowFPS", &GameTool::ShowFPS)
      .Static("SetRenderFrame", &GameTool::SetRenderFrame)
      .Static("WriteClipboard", &GameTool::WriteClipboard)
      .Static("ChangeGameState", &GameTool::ChangeGameState)
      .Static("CreateDirectory", &GameTool::CreateDirectory)
      .Static("WriteImage", [](const std::string& path, const B& bytes) { return GameTool::WriteImage(path, bytes); })
      .Static("ReadImageToBase64", &GameTool::ReadImageToBase64)
      .Static("ShowQuitAlert", &GameTool::ShowQuitAlert)
      .Static("SetBuglyAppInfo", &GameTool::SetBuglyAppInfo)
      .Static("SetScreenBrightValue", &GameTool::SetScreenBrightValue)
      .Static("GetScreenBrightValue", &GameTool::GetScreenBrightValue)
      .Static("CallPreSDKPay", &GameTool::CallPreSDKPay)
      .Static("GetDeviceTemperature", &GameTool::GetDeviceTemperature)
      .Static("GetProcessCpuRate", &GameTool::GetProcessCpuRate)
      .Static("IsNotchScreen", &GameTool::IsNotchScreen)
      .Static("OpenPhoto", &GameTool::OpenPhoto)
      .Static("OpenCamera", &GameTool::OpenCamera)
      .Static("RequestVoicePermissions", &GameTool::RequestVoicePermissions)
      .Static("WriteLog", &GameTool::WriteLog)
      .Static("BuglyReport", &GameTool::BuglyReport)
      .Static("LogMemoryInfo", &GameTool::LogMemoryInfo)
      .Static("GetHttpSecretKey", &GameTool::GetHttpSecretKey)
      .Static("CalculateGetUrl", &GameTool::CalculateGetUrl)
      .StaticProperty(
          "mIsInitSecret", [] { return GameTool::mIsInitSecret; }, [](bool v) { GameTool::mIsInitSecret = v; })
      .StaticProperty(
          "HttpSecretkey", [] { return GameTool::HttpSecretkey; },
          [](const std::string& v) { GameTool::HttpSecretkey = v; })
      .Raw("CallAndroidFunc", &CallAndroidFunc)
      .Raw("CallAndroidFuncOnUIThread", &CallAndroidFuncOnUIThread);
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 40, BindGameTool)

}  // namespace OrvanClient
