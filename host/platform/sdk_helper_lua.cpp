// OrvanClient.SdkHelper as scripts see it (BindCustom, position 36).
#include "engine/lua/lua.h"
#include "host/platform/sdk_helper.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// Lua's text form of a value, without calling metamethods (which could raise through here).
std::string TextOf(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      lua_pushvalue(L, idx);  // lua_tolstring converts numbers in place: work on a copy
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      std::string out(s, n);
      lua_pop(L, 1);
      return out;
    }
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TNIL: return "nil";
    default: {
      const char* s = lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx));
      std::string out(s);
      lua_pop(L, 1);
      return out;
    }
  }
}

// The table at idx as a map of texts (nothing when idx holds no table).
std::optional<ScriptTable> ReadEventTable(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return std::nullopt;
  idx = lua_absindex(L, idx);
  ScriptTable param;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    param[TextOf(L, -2)] = TextOf(L, -1);
    lua_pop(L, 1);
  }
  return param;
}

void BindSdkHelper(lua_State* L) {
  ClassBuilder<SdkHelper>(L, "OrvanClient.SdkHelper")
      .Static("GetInstance", [] { return &SdkHelper::GetInstance(); })
      .Method("Start", &SdkHelper::Start)
      .Method("GetSDKTag", [](SdkHelper* s) { return s->GetSDKTag(); })
      .Method("PushSDKEvent",
              [](SdkHelper* s, const std::string& ev, lua_State* l, std::optional<engine::lua::LuaRef> param) {
                std::optional<ScriptTable> table;
                if (param) {
                  param->Push(l);
                  table = ReadEventTable(l, -1);
                  lua_pop(l, 1);
                }
                s->PushSDKEvent(ev, std::move(table));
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

}  // namespace

ORVAN_LUA_BIND(BindCustom, 36, BindSdkHelper)

}  // namespace OrvanClient
