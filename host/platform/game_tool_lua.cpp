// OrvanClient.GameTool as scripts see it (BindCustom, position 40).
#include "engine/lua/lua.h"
#include "engine/native/native_bridge.h"
#include "engine/render/texture.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// Name and arguments of a script call: booleans, numbers (as 32-bit integers) and strings are
// passed on; values of other types are left out. False when argument 1 is not a name.
bool ReadScriptCall(lua_State* l, std::string& name, engine::NativeArgs& args) {
  size_t n = 0;
  // The type is checked first because lua_tolstring also accepts numbers and would turn the stack
  // value into a string; with the check, a call such as CallAndroidFunc(5) is refused.
  const char* s = lua_type(l, 1) == LUA_TSTRING ? lua_tolstring(l, 1, &n) : nullptr;
  if (!s) return false;
  // The length comes from Lua, so a name with embedded zero bytes is copied whole.
  name.assign(s, n);
  const int top = lua_gettop(l);
  // Left-out values leave no gap, so later arguments move up: ("f", nil, 3) gives args {3}, and
  // the host method finds 3 at position 0.
  for (int i = 2; i <= top; ++i) {
    switch (lua_type(l, i)) {
      case LUA_TBOOLEAN: args.emplace_back(static_cast<bool>(lua_toboolean(l, i))); break;
      case LUA_TNUMBER: {
        int isInt = 0;
        // A number without an integer form leaves isInt at 0 and is read again as a floating-point
        // number on the next line.
        lua_Integer v = lua_tointegerx(l, i, &isInt);
        if (!isInt) v = static_cast<lua_Integer>(lua_tonumber(l, i));  // 2.5 passes 2, as a cast does
        // Only the low 32 bits survive the cast: 4294967295 arrives at the host method as -1. A
        // larger value has to be passed as a string to stay exact.
        args.emplace_back(static_cast<int32_t>(v));
        break;
      }
      case LUA_TSTRING: {
        size_t len = 0;
        const char* str = lua_tolstring(l, i, &len);
        // The bytes are copied with their length, so embedded zeros survive and the argument no
        // longer depends on the Lua stack. The UI-thread form needs this, since its task can run
        // after the script call has returned.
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
  // ok is declared outside the block so that the result outlives name and args. Their destructors
  // run at the closing brace, before the Lua stack is touched again; an error raised by longjmp
  // past live C++ objects would skip those destructors.
  bool ok = false;
  {
    std::string name;
    engine::NativeArgs args;
    // A bad name is logged under the caller's label and leaves ok false, so call is not run with a
    // half-read argument list.
    if (!ReadScriptCall(l, name, args)) {
      engine::Log::Error(std::string(label) + ": argument 1 must be the method name");
    } else {
      // An exception must not travel up through Lua's own C frames, so whatever derives from
      // std::exception is turned into a log line here and the script sees a call without a result.
      try {
        call(name, args);
        ok = true;
      } catch (const std::exception& ex) {
        engine::Log::Error(ex.what());
      }
    }
  }
  // Failure returns no value at all, which a script reads as nil, and success returns true; a
  // plain "if" on the call therefore tells the two apart.
  if (!ok) return 0;
  lua_pushboolean(l, 1);
  return 1;
}

// The method runs before this returns, so true means that it was found and finished without
// throwing. What it returns is dropped; a script that needs the value has to use one of the typed
// functions such as GetDeviceTemperature.
int CallAndroidFunc(lua_State* l) {
  return RunScriptCall(l, "CallAndroidFunc", [](const std::string& name, const engine::NativeArgs& args) {
    engine::NativeBridge::Call(name, args);
  });
}

// Here true means only that RunOnUiThread returned without throwing, not that the method has run
// or exists.
int CallAndroidFuncOnUIThread(lua_State* l) {
  return RunScriptCall(l, "CallAndroidFuncOnUIThread", [](const std::string& name, const engine::NativeArgs& args) {
    // The task owns its copies; a failure inside it is the UI thread's to report.
    engine::NativeBridge::RunOnUiThread([name, args] { engine::NativeBridge::Call(name, args); });
  });
}

void BindGameTool(lua_State* L) {
  using B = GameTool::Bytes;
  // Overloaded functions are registered twice under one script name, each with a static_cast,
  // because the bare address of an overloaded function is ambiguous. The lambdas adapt signatures:
  // an absent text becomes "" and a shared pointer becomes a raw one. The two Raw entries at the
  // end read the stack themselves, as their argument count and types vary from call to call.
  ClassBuilder<GameTool>(L, "OrvanClient.GameTool")
      // A plain string takes the text form of Decrypt and GetMD5, an Engine.Bytes value (what
      // Encrypt gives back, or Engine.Bytes(s)) the bytes form.
      .Static("Encrypt", &GameTool::Encrypt, "data, key, iv",
              "DES-CBC with PKCS#7 padding; key and iv are 8 ASCII characters")
      .Static("Decrypt",
              static_cast<std::optional<std::string> (*)(const std::string&, const std::string&, const std::string&)>(
                  &GameTool::Decrypt),
              "base64, key, iv", "Base64 text in, UTF-8 text out; nil when the text is not Base64")
      .Static("Decrypt", static_cast<B (*)(const B&, const std::string&, const std::string&)>(&GameTool::Decrypt),
              "data: Engine.Bytes, key, iv")
      .Static("ConvertToHex", &GameTool::ConvertToHex, "bytes")
      .Static("GetMD5", static_cast<std::string (*)(const std::string&)>(&GameTool::GetMD5), "content",
              "of the ASCII form (\"?\" for each other character)")
      .Static("GetMD5", static_cast<std::string (*)(const B&)>(&GameTool::GetMD5), "data: Engine.Bytes")
      .Static("GetMD5FromUtf8", &GameTool::GetMD5FromUtf8, "content")
      .Static("ToU64String", &GameTool::ToU64String, "val")
      .Static("GetCRC32", &GameTool::GetCRC32, "bytes, len, crc")
      .Static("GetDecryptKey", &GameTool::GetDecryptKey)
      .Static("CampareString", &GameTool::CampareString, "a, b")
      .Static("GetRemainder", &GameTool::GetRemainder, "num1, num2", "num1 itself when num2 is 0")
      .Static("GetTimeStamp", &GameTool::GetTimeStamp)
      .Static("GetHostTime", &GameTool::GetHostTime, "-> deltaTime, time, realtimeSinceStartup")
      .Static("GetPositionBy", &GameTool::GetPositionBy, "dirX, dirY, dirZ, ox, oy, oz -> x, y, z", "the offset turned from the forward axis onto the direction")
      .Static("GetDeviceID", &GameTool::GetDeviceID)
      .Static("GetIpAddress",
              [](const std::string& host) {
                auto [v4, v6] = GameTool::GetIpAddress(host);
                return std::make_tuple(v4, v6);
              },
              "hostName -> ipv4, ipv6", "the last address of each family")
      .Static("RunGC", &GameTool::RunGC)
      .Static("ShowFPS", &GameTool::ShowFPS, "isShow")
      .Static("SetRenderFrame", &GameTool::SetRenderFrame, "value", "renders every value-th frame")
      .Static("WriteClipboard",
              [](const std::optional<std::string>& content) { GameTool::WriteClipboard(content.value_or("")); },
              "content", "an empty or absent text is ignored")
      .Static("ChangeGameState", &GameTool::ChangeGameState, "state")
      .Static("CreateDirectory", &GameTool::CreateDirectory, "path", "whether it already existed")
      .Static("WriteImage", [](const std::string& path, const B& bytes) { return GameTool::WriteImage(path, bytes); }, "path, bytes")
      .Static("ReadImageToBase64", &GameTool::ReadImageToBase64, "path")
      .Static("EncodeRenderTextureToPNGInPersistentDataPath",
              [](const std::shared_ptr<engine::RenderTexture>& rt, const std::optional<std::string>& fileName) {
                // An empty pointer becomes nullptr and an absent name becomes "". The capture
                // function answers both with an empty path, so a script gets "" instead of an
                // error.
                return GameTool::EncodeRenderTextureToPNGInPersistentDataPath(rt.get(), fileName.value_or(""));
              },
              "renderTexture, fileName -> path", "empty when it cannot be written (the reason is logged)")
      .Static("EncodeRenderTextureToJPGInPersistentDataPath",
              [](const std::shared_ptr<engine::RenderTexture>& rt, const std::optional<std::string>& fileName, int quality) {
                // quality is handed on unchanged down to EncodeRgbJpg; neither this lambda nor the
                // capture function clamps it.
                return GameTool::EncodeRenderTextureToJPGInPersistentDataPath(rt.get(), fileName.value_or(""), quality);
              },
              "renderTexture, fileName, quality -> path", "quality 1 to 100; empty when it cannot be written")
      .Static("ShowQuitAlert", &GameTool::ShowQuitAlert)
      .Static("SetBuglyAppInfo", &GameTool::SetBuglyAppInfo, "channel, appVersion")
      .Static("SetScreenBrightValue", &GameTool::SetScreenBrightValue, "val")
      .Static("GetScreenBrightValue", &GameTool::GetScreenBrightValue)
      .Static("CallPreSDKPay", &GameTool::CallPreSDKPay)
      .Static("GetDeviceTemperature", &GameTool::GetDeviceTemperature)
      .Static("GetProcessCpuRate", &GameTool::GetProcessCpuRate)
      .Static("IsNotchScreen", &GameTool::IsNotchScreen)
      .Static("OpenPhoto", &GameTool::OpenPhoto, "photoName")
      .Static("OpenCamera", &GameTool::OpenCamera, "photoName")
      .Static("RequestVoicePermissions", &GameTool::RequestVoicePermissions)
      .Static("WriteLog", &GameTool::WriteLog, "content")
      .Static("BuglyReport", &GameTool::BuglyReport, "msg, stackTrace")
      .Static("LogMemoryInfo", &GameTool::LogMemoryInfo, "prev")
      .Static("GetHttpSecretKey", &GameTool::GetHttpSecretKey)
      .Static("CalculateGetUrl", &GameTool::CalculateGetUrl, "rootUrl, vals", "the signed GET address")
      .StaticProperty(
          "mIsInitSecret", [] { return GameTool::mIsInitSecret; }, [](bool v) { GameTool::mIsInitSecret = v; })
      .StaticProperty(
          "HttpSecretkey", [] { return GameTool::HttpSecretkey; },
          [](const std::string& v) { GameTool::HttpSecretkey = v; })
      // The deployment's secrets: scripts may replace them; nothing here logs their values.
      .StaticProperty(
          "mScriptEncryteSeed", [] { return GameTool::mScriptEncryteSeed; },
          [](uint32_t v) { GameTool::mScriptEncryteSeed = v; }, "what GetDecryptKey() returns")
      .StaticProperty(
          "mEncryptKey", [] { return GameTool::mEncryptKey; }, [](const std::string& v) { GameTool::mEncryptKey = v; },
          "DES key of the encrypted client configuration")
      .StaticProperty(
          "mEncryptIv", [] { return GameTool::mEncryptIv; }, [](const std::string& v) { GameTool::mEncryptIv = v; },
          "DES initialisation vector of the same")
      .Raw("CallAndroidFunc", &CallAndroidFunc, "funcName: string, ...: boolean|integer|string -> called: true?",
           "calls the host activity's method; other argument types are left out")
      .Raw("CallAndroidFuncOnUIThread", &CallAndroidFuncOnUIThread,
           "funcName: string, ...: boolean|integer|string -> scheduled: true?");
}

}  // namespace

// BindGameTool sits in an anonymous namespace and is not called elsewhere in the file, so this
// registration is what brings the class to the scripts. A new function has to be added to the
// chain above to become visible to them.
ORVAN_LUA_BIND(BindCustom, 40, BindGameTool)

}  // namespace OrvanClient
