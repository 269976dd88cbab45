// OrvanClient.SdkHelper as scripts see it (BindCustom, position 36).
#include "engine/lua/lua.h"
#include "host/platform/sdk_helper.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// Lua's text form of a value, without calling metamethods (which could raise through here);
// booleans as the native path's events carry them.
std::string TextOf(lua_State* L, int idx) {
  // Every branch leaves the stack as it found it, which ReadEventTable needs in the middle of its
  // traversal. An integer 3 gives "3", a float 3.0 gives "3.0".
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      // Converting a key in place would also turn a number key into a string inside the table
      // walk, and the next lua_next would fail or go astray.
      lua_pushvalue(L, idx);  // lua_tolstring converts numbers in place: work on a copy
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      // Built with the length, so embedded zero bytes survive, and before the pop, since the
      // characters belong to the Lua string.
      std::string out(s, n);
      lua_pop(L, 1);
      return out;
    }
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "True" : "False";  // as native events write them
    case LUA_TNIL: return "nil";
    default: {
      // Gives a type name and address, as in "table: 0x...", so nested tables are not expanded:
      // only their identity reaches the event.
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
  // The walk pushes keys and values, so a relative index such as -1 would soon point at one of
  // those instead of the table.
  idx = lua_absindex(L, idx);
  ScriptTable param;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    // The key is at -2 and the value at -1, so {code = 200, ok = true} becomes "code" -> "200" and
    // "ok" -> "True". The keys 1 and "1" have the same text and share one entry; which value stays
    // depends on the traversal order, which Lua leaves open.
    param[TextOf(L, -2)] = TextOf(L, -1);
    // Removes only the value: lua_next needs the key left on top to find the next pair.
    lua_pop(L, 1);
  }
  return param;
}

// The names given here are what scripts call, so they must stay even if a C++ method is renamed.
// Many of the bound methods have empty bodies in SdkHelper; binding them lets shared scripts call
// them with no effect instead of failing on a nil field.
void BindSdkHelper(lua_State* L) {
  ClassBuilder<SdkHelper>(L, "OrvanClient.SdkHelper")
      .Static("GetInstance", [] { return &SdkHelper::GetInstance(); })
      .Method("Start", &SdkHelper::Start)
      .Method("GetSDKTag", [](SdkHelper* s) { return s->GetSDKTag(); })
      .Method("PushSDKEvent",
              [](SdkHelper* s, const std::string& ev, lua_State* l, std::optional<engine::lua::LuaRef> param) {
                // Stays empty when the argument is missing and also when it is not a table. Both
                // cases end the same way, as the empty table OnImmediatelySdkEvent passes on.
                std::optional<ScriptTable> table;
                if (param) {
                  // Uses `l`, the state of the current call, which may be a coroutine and not the
                  // state the class was bound in. The pop below balances this push.
                  param->Push(l);
                  table = ReadEventTable(l, -1);
                  lua_pop(l, 1);
                }
                // The queue holds texts copied at this moment, so changes the script makes to its
                // table afterwards do not reach the event.
                s->PushSDKEvent(ev, std::move(table));
              },
              "ev, param: table?", "queues the event as a native one: keys and values as texts")
      .Method("Update", &SdkHelper::Update)
      .Method("CallSDKLogin", &SdkHelper::CallSDKLogin)
      .Method("CheckFunction", &SdkHelper::CheckFunction, "funName")
      .Method("CallGameLog", &SdkHelper::CallGameLog, "key")
      .Method("CallJumpWebView", &SdkHelper::CallJumpWebView, "url")
      .Method("GetSubChannelID", &SdkHelper::GetSubChannelID)
      .Method("GetDeviceIMEI", &SdkHelper::GetDeviceIMEI)
      .Method("CallH5SDkFunc", &SdkHelper::CallH5SDkFunc, "funcName, jsonData")
      .Method("CallIOSSDKFunc", &SdkHelper::CallIOSSDKFunc, "func")
      .Method("CallSDKShowMenu", &SdkHelper::CallSDKShowMenu, "uid, token")
      .Method("CallSetUID", &SdkHelper::CallSetUID, "uid")
      .Method("CallSetRoleInfo", &SdkHelper::CallSetRoleInfo, "serverID, serverName, roleID, roleName, roleLevel")
      .Method("CallSDKSendData", &SdkHelper::CallSDKSendData, "jsonData")
      .Method("CallSDKPay", &SdkHelper::CallSDKPay, "rechargeID, productID, productName, productDesc, price, ratio, buyNum, coinNum, serverID, serverName, roleID, roleName, roleLevel, vip, cpOrderNum, extension, uid")
      .Method("QQShare", &SdkHelper::QQShare, "type, title, content, targetUrl, imageUrl")
      .Method("QQShareQzone", &SdkHelper::QQShareQzone, "title, content, targetUrl, imageUrl")
      .Method("QQAddFriend", &SdkHelper::QQAddFriend, "uid, comment, validation")
      .Method("QQBindGroup", &SdkHelper::QQBindGroup, "unionId, unionName, zoneId, roleId")
      .Method("QQCheckBindGroup", &SdkHelper::QQCheckBindGroup, "unionId, zoneId, roleId")
      .Method("QQUnbindGroup", &SdkHelper::QQUnbindGroup, "unionId, zoneId, roleId")
      .Method("QQJoinGroup", &SdkHelper::QQJoinGroup, "unionId, zoneId, roleId")
      .Method("QQCheckJoinGroup", &SdkHelper::QQCheckJoinGroup, "unionId, zoneId")
      .Method("QQBuLuo", &SdkHelper::QQBuLuo)
      .Method("QQOpenVip", &SdkHelper::QQOpenVip, "code, month")
      .Method("QQAuthorization", &SdkHelper::QQAuthorization)
      .Method("QQGetUserInfoVip", &SdkHelper::QQGetUserInfoVip)
      .Method("KaviAppScore", &SdkHelper::KaviAppScore)
      .Method("FaceBookShare", &SdkHelper::FaceBookShare, "pictureUrl")
      .Method("EnterUserCenter", &SdkHelper::EnterUserCenter);
}

}  // namespace

// The only use of BindSdkHelper, which its unnamed namespace hides from other files.
ORVAN_LUA_BIND(BindCustom, 36, BindSdkHelper)

}  // namespace OrvanClient
