// OrvanClient.WXForSDK as scripts see it (BindCustom, position 44).
#include "engine/lua/lua.h"
#include "host/platform/wx_for_sdk.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// Methods with empty bodies in this build are bound too, so a script written for the mini-game
// runtime can call them without first testing whether they exist.
void BindWXForSDK(lua_State* L) {
  // The first string after a method pointer describes its parameters, with callback signatures in
  // the fun(...) style; the second, where given, says when the callback runs. They are plain text
  // beside the code, so a change to a signature or to when it calls back has to be carried over by
  // hand.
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
      .Method("Init", &WXForSDK::Init, "callback: fun(code: integer)", "calls back at once with 200")
      .Method("FastGC", &WXForSDK::FastGC)
      .Method("CleanAllFileCache", &WXForSDK::CleanAllFileCache, "action: fun(ok: boolean)", "never calls back here")
      .Method("RestartMiniProgram", &WXForSDK::RestartMiniProgram)
      .Method("SetFPS", &WXForSDK::SetFPS, "value")
      .Method("InitBattery", &WXForSDK::InitBattery, "callback: fun(isCharging: boolean, level: number)",
              "never calls back here")
      .Method("InitWIFI", &WXForSDK::InitWIFI, "callback: fun(ssid: string, signal: number)", "never calls back here")
      .Method("GetBatteryInfo", &WXForSDK::GetBatteryInfo)
      .Method("GetWifi", &WXForSDK::GetWifi)
      .Method("MemoryWarning", &WXForSDK::MemoryWarning, "callback");
}

}  // namespace

// BindWXForSDK sits in the unnamed namespace, so it can be named in this file only and the
// registration has to stay here.
ORVAN_LUA_BIND(BindCustom, 44, BindWXForSDK)

}  // namespace OrvanClient
