// Script registration of the host's own classes (bind list BindCustom), each with the members its
// scripts use. Positions are the list's fixed ones.
#include "engine/anim/animator_controller.h"
#include "engine/lua/lua.h"
#include "engine/net/http_client.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "host/app/init_module.h"
#include "host/app/orvan_client.h"
#include "host/platform/game_config.h"
#include "host/platform/game_tool.h"
#include "host/platform/http_request.h"
#include "host/platform/json_converter.h"
#include "host/platform/sdk_helper.h"
#include "host/platform/user_record.h"
#include "host/platform/wx_for_sdk.h"

namespace engine::lua {

// A web form from a script: a sequence of {name, value} pairs keeps its order; a table of
// name = value fields is sent sorted by name (Lua tables have no order of their own).
template <>
struct LuaType<engine::HttpForm> {
  // Goes by the Lua type alone. Whether the contents make a usable form comes out only in Check.
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  // The table's raw length picks the form's shape. {{"b", "1"}, {"a", "2"}} has length 2 and adds
  // b, then a. {b = "1", a = "2"} has length 0 and adds a, then b. Only the first shape can carry
  // the same name twice, since a Lua table holds one value for each key.
  static engine::HttpForm Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) ThrowArgError(L, i, "table");
    engine::HttpForm form;
    // The raw length ignores any __len metamethod. An empty table has length 0, takes the second
    // branch and gives a form without fields. A table that mixes list items with named fields is
    // treated as a sequence.
    if (lua_rawlen(L, i) > 0) {
      for (const auto& pair : LuaType<std::vector<std::vector<std::string>>>::Check(L, i)) {
        // {"a"} and {"a", "1", "2"} are both refused. The form is still local at this point, so
        // the error leaves no half-filled form with the caller.
        if (pair.size() != 2) throw LuaError("a form field is a pair {name, value}");
        form.AddField(pair[0], pair[1]);
      }
    } else {
      // std::map iterates in byte order of its keys, so the field order is the same on each run;
      // capitals come before small letters, as in "B" before "a".
      for (auto& [k, v] : LuaType<std::map<std::string, std::string>>::Check(L, i)) form.AddField(k, v);
    }
    return form;
  }
  static std::string Name() { return "table"; }
};

}  // namespace engine::lua

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// The default assets belong to native code (shared ownership); from a script, only clearing or
// keeping the current one can be expressed safely.
template <typename T>
void SetDefaultAsset(std::shared_ptr<T>& slot, T* v, const char* name) {
  // nil gives up the slot's share, and the asset lives on while another shared_ptr holds it.
  // Assigning the current asset changes nothing. Another raw pointer is refused because a new
  // shared_ptr around it would be a second, unrelated owner and would delete the object on its own
  // count.
  if (!v)
    slot.reset();
  else if (v != slot.get())
    throw engine::lua::LuaError(std::string("GameConfig.") + name + " takes nil or its current asset");
}

// The three default assets are properties with uneven sides: the getter returns a copy of the
// shared_ptr, while the setter receives a raw pointer and goes through SetDefaultAsset. A script
// can therefore read an asset, write the same one back or set nil, but cannot install one of its
// own.
void BindGameConfig(lua_State* L) {
  ClassBuilder<GameConfig>(L, "OrvanClient.GameConfig")
      .Static("GetClientConfig", &GameConfig::GetClientConfig)
      .Static("GetClientConfigInt", &GameConfig::GetClientConfigInt)
      .Static("GetClientConfigBool", &GameConfig::GetClientConfigBool)
      .Static("GetServerConfig", &GameConfig::GetServerConfig)
      .Static("SetServerConfig", &GameConfig::SetServerConfig)
      .Static("ClearServerConfig", &GameConfig::ClearServerConfig)
      .Static("GetDownloadByPriority", &GameConfig::GetDownloadByPriority)
      .StaticProperty(
          "DefaultFont", [] { return GameConfig::DefaultFont; },
          [](engine::Font* f) { SetDefaultAsset(GameConfig::DefaultFont, f, "DefaultFont"); })
      .StaticProperty(
          "DefaultSprite", [] { return GameConfig::DefaultSprite; },
          [](engine::Sprite* s) { SetDefaultAsset(GameConfig::DefaultSprite, s, "DefaultSprite"); })
      .StaticProperty(
          "DefaultAnimatorController", [] { return GameConfig::DefaultAnimatorController; },
          [](engine::AnimatorController* c) {
            // The name is used only for the error text, here "GameConfig.DefaultAnimatorController
            // takes nil or its current asset", so it should stay the same as the property's name.
            SetDefaultAsset(GameConfig::DefaultAnimatorController, c, "DefaultAnimatorController");
          });
}

// Methods whose parameters can be converted one by one are bound by pointer. PushSDKEvent needs a
// lambda because it expects the Lua state and a stack index, which a script cannot pass as
// ordinary arguments.
void BindSdkHelper(lua_State* L) {
  ClassBuilder<SdkHelper>(L, "OrvanClient.SdkHelper")
      .Static("GetInstance", [] { return &SdkHelper::GetInstance(); })
      .Method("Start", &SdkHelper::Start)
      .Method("GetSDKTag", [](SdkHelper* s) { return s->GetSDKTag(); })
      .Method("PushSDKEvent",
              [](SdkHelper* s, const std::string& ev, lua_State* l, std::optional<engine::lua::LuaRef> param) {
                // PushSDKEvent takes its parameter by stack index, so the value goes on top first.
                // An absent argument is pushed as nil, so that -1 refers to a slot pushed here in
                // both cases.
                if (param) param->Push(l); else lua_pushnil(l);
                s->PushSDKEvent(ev, l, -1);
                // Takes off the one value pushed above, whichever branch pushed it. This counts on
                // PushSDKEvent leaving the stack at the height it found.
                lua_pop(l, 1);
              })
      .Method("Update", &SdkHelper::Update)
      .Method("CallSDKLogin", &SdkHelper::CallSDKLogin)
      .Method("CheckFunction", &SdkHelper::CheckFunction)
      .Method("CallGameLog", &SdkHelper::CallGameLog)
      .Method("CallJumpWebView", &SdkHelper::CallJumpWebView)
      .Method("GetSubChannelID", &SdkHelper::GetSubChannelID)
      .Method("GetDeviceIMEI", &SdkHelper::GetDeviceIMEI)
      .Method("CallH5SDkFunc", &SdkHelper::CallH5SDkFunc)
      .Method("CallIOSSDKFunc", &SdkHelper::CallIOSSDKFunc)
      .Method("CallSDKShowMenu", &SdkHelper::CallSDKShowMenu)
      .Method("CallSetUID", &SdkHelper::CallSetUID)
      .Method("CallSetRoleInfo", &SdkHelper::CallSetRoleInfo)
      .Method("CallSDKSendData", &SdkHelper::CallSDKSendData)
      .Method("CallSDKPay", &SdkHelper::CallSDKPay)
      .Method("QQShare", &SdkHelper::QQShare)
      .Method("QQShareQzone", &SdkHelper::QQShareQzone)
      .Method("QQAddFriend", &SdkHelper::QQAddFriend)
      .Method("QQBindGroup", &SdkHelper::QQBindGroup)
      .Method("QQCheckBindGroup", &SdkHelper::QQCheckBindGroup)
      .Method("QQUnbindGroup", &SdkHelper::QQUnbindGroup)
      .Method("QQJoinGroup", &SdkHelper::QQJoinGroup)
      .Method("QQCheckJoinGroup", &SdkHelper::QQCheckJoinGroup)
      .Method("QQBuLuo", &SdkHelper::QQBuLuo)
      .Method("QQOpenVip", &SdkHelper::QQOpenVip)
      .Method("QQAuthorization", &SdkHelper::QQAuthorization)
      .Method("QQGetUserInfoVip", &SdkHelper::QQGetUserInfoVip)
      .Method("KaviAppScore", &SdkHelper::KaviAppScore)
      .Method("FaceBookShare", &SdkHelper::FaceBookShare)
      .Method("EnterUserCenter", &SdkHelper::EnterUserCenter);
}

// Values a script sets go through the same singleton that native code uses, so either side sees
// the other's writes at once. InitDB and CloseDB have empty bodies and are bound so that scripts
// may go on calling them.
void BindUserRecord(lua_State* L) {
  ClassBuilder<UserRecord>(L, "OrvanClient.UserRecord")
      .Static("GetInstance", [] { return &UserRecord::GetInstance(); })
      .Method("InitDB", &UserRecord::InitDB)
      .Method("CloseDB", &UserRecord::CloseDB)
      .Method("SetString", &UserRecord::SetString)
      .Method("GetString", &UserRecord::GetString)
      .Method("SetInt", &UserRecord::SetInt)
      .Method("GetInt", &UserRecord::GetInt)
      .Method("SetBool", &UserRecord::SetBool)
      .Method("GetBool", &UserRecord::GetBool);
}

// Gives scripts the loading view without exposing the view as an object of its own. Each lambda
// asks the module for the view at the time of the call, so no reference to it is held between
// calls. CloseLoadingView ends in the view's CloseView; the other names are the same on both
// sides.
void BindInitModule(lua_State* L) {
  ClassBuilder<InitModule>(L, "OrvanClient.InitModule")
      .Static("GetInstance", [] { return &InitModule::GetInstance(); })
      .Method("OpenView", [](InitModule* m) { m->GInitLoadingView().OpenView(); })
      .Method("SetLoadingText", [](InitModule* m, const std::string& s) { m->GInitLoadingView().SetLoadingText(s); })
      .Method("SetLoadingPercent", [](InitModule* m, float v) { m->GInitLoadingView().SetLoadingPercent(v); })
      .Method("CloseLoadingView", [](InitModule* m) { m->GInitLoadingView().CloseView(); });
}

// Within this namespace the bare name OrvanClient means the class. GetInstsance is spelled the
// same for scripts, so renaming it here would break those that call it. Unlike the GameConfig
// assets, m_instance accepts the object a script assigns without comparing it with the current
// one.
void BindOrvanClient(lua_State* L) {
  // The reflected fields (the preload screen's parts) come with the class.
  ClassBuilder<OrvanClient>(L)
      .Static("GetInstsance", [] { return OrvanClient::GetInstsance(); })
      .StaticProperty(
          "m_instance", [] { return OrvanClient::m_instance; }, [](OrvanClient* c) { OrvanClient::m_instance = c; });
}

// Four ways of binding are mixed here. A plain pointer serves a function with one form, and a cast
// picks one form of an overloaded name. A lambda reshapes arguments or results, as for
// GetIpAddress. Raw is for functions that take the lua_State themselves, such as CallAndroidFunc.
void BindGameTool(lua_State* L) {
  using B = GameTool::Bytes;
  // The address of an overloaded function has no single type, so Decrypt and GetMD5 would not
  // compile here without their casts.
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
                // Unpacks the two addresses and returns them as a std::tuple with v4 first.
                // Scripts depend on that order, so swapping the two would silently exchange what
                // they read.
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
      .Raw("CallAndroidFunc", static_cast<int (*)(lua_State*)>(&GameTool::CallAndroidFunc))
      .Raw("CallAndroidFuncOnUIThread", &GameTool::CallAndroidFuncOnUIThread);
}

// CreateGetRequest and CreatePostRequest are each registered twice under one name, first with the
// Lua callback types and then with the native ones. The casts select the overload, and the order
// of the calls decides which one a script gets. CreateGetRequestRawData is bound once and needs no
// cast.
void BindHttpRequest(lua_State* L) {
  using H = HttpRequest;
  // Script forms first: a Lua function matches every callback type, so the first overload of a
  // name is the one scripts reach.
  ClassBuilder<HttpRequest>(L, "OrvanClient.HttpRequest")
      .Static("CreateGetRequest", static_cast<void (*)(const std::string&, H::HttpLuaCallBack, H::HttpLuaCallBack)>(
                                      &H::CreateGetRequest))
      .Static("CreatePostRequest",
              static_cast<void (*)(const std::string&, const H::Form&, H::HttpLuaCallBack, H::HttpLuaCallBack)>(
                  &H::CreatePostRequest))
      .Static("CreateGetRequestRawData", &H::CreateGetRequestRawData)
      .Static("CreateGetRequest",
              static_cast<void (*)(const std::string&, H::HttpSuccessCallBack, H::HttpFailCallBack)>(
                  &H::CreateGetRequest))
      .Static("CreatePostRequest",
              static_cast<void (*)(const std::string&, const H::Form&, H::HttpSuccessCallBack, H::HttpFailCallBack)>(
                  &H::CreatePostRequest));
}

// A raw function follows Lua's own C convention: it reads its arguments from the stack, pushes its
// results and returns how many there are. No argument conversion is declared for it here.
void BindJsonConverter(lua_State* L) {
  ClassBuilder<JsonConverter>(L, "OrvanClient.JsonConverter").Raw("ParseJsonToLua", &JsonConverter::ParseJsonToLua);
}

// Init runs its callback with 200 before it returns, so a script has to set up whatever the
// callback uses before it calls Init. The callbacks given to CleanAllFileCache, InitBattery and
// InitWIFI are dropped in this build, so no later step of a script may depend on them.
void BindWXForSDK(lua_State* L) {
  ClassBuilder<WXForSDK>(L, "OrvanClient.WXForSDK")
      .Static("GetInstance", [] { return &WXForSDK::GetInstance(); })
      .Method("IsWX", &WXForSDK::IsWX)
      .Method("GetWXWindowWidth", &WXForSDK::GetWXWindowWidth)
      .Method("GetWXWindowHeight", &WXForSDK::GetWXWindowHeight)
      .Method("GetWXSafeWidth", &WXForSDK::GetWXSafeWidth)
      .Method("GetWXSafeHeight", &WXForSDK::GetWXSafeHeight)
      .Method("GetWXSafeLeft", &WXForSDK::GetWXSafeLeft)
      .Method("GetWXSafeRight", &WXForSDK::GetWXSafeRight)
      .Method("GetWXSafeTop", &WXForSDK::GetWXSafeTop)
      .Method("GetWXSafeBottom", &WXForSDK::GetWXSafeBottom)
      .Method("Init", &WXForSDK::Init)
      .Method("FastGC", &WXForSDK::FastGC)
      .Method("CleanAllFileCache", &WXForSDK::CleanAllFileCache)
      .Method("RestartMiniProgram", &WXForSDK::RestartMiniProgram)
      .Method("SetFPS", &WXForSDK::SetFPS)
      .Method("InitBattery", &WXForSDK::InitBattery)
      .Method("InitWIFI", &WXForSDK::InitWIFI)
      .Method("GetBatteryInfo", &WXForSDK::GetBatteryInfo)
      .Method("GetWifi", &WXForSDK::GetWifi)
      .Method("MemoryWarning", &WXForSDK::MemoryWarning);
}

}  // namespace

// The number, and not the order of these lines, gives a class its position. The run is not
// continuous: 33 to 35 and 43 do not occur here, so a number should not be worked out by counting
// lines.
ORVAN_LUA_BIND(BindCustom, 32, BindGameConfig)
ORVAN_LUA_BIND(BindCustom, 36, BindSdkHelper)
ORVAN_LUA_BIND(BindCustom, 37, BindUserRecord)
ORVAN_LUA_BIND(BindCustom, 38, BindInitModule)
ORVAN_LUA_BIND(BindCustom, 39, BindOrvanClient)
ORVAN_LUA_BIND(BindCustom, 40, BindGameTool)
ORVAN_LUA_BIND(BindCustom, 41, BindHttpRequest)
ORVAN_LUA_BIND(BindCustom, 42, BindJsonConverter)
ORVAN_LUA_BIND(BindCustom, 44, BindWXForSDK)

}  // namespace OrvanClient
