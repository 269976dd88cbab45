#include "host/platform/sdk_helper.h"

#include <lua.hpp>

#include "engine/core/log.h"
#include "host/platform/game_config.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {

void SdkHelper::Start() {
  mSdkTag = GameConfig::GetClientConfig("mSdkTag", "");
}

void SdkHelper::OnSdkEvent(const std::string& ev, std::optional<ScriptTable> param) {
  mSdkEventList.push_back({ev, std::move(param)});
}

namespace {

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

}  // namespace

void SdkHelper::PushSDKEvent(const std::string& ev, lua_State* L, int tableIdx) {
  std::optional<ScriptTable> param;
  if (L && lua_type(L, tableIdx) == LUA_TTABLE) {
    tableIdx = lua_absindex(L, tableIdx);
    param.emplace();
    lua_pushnil(L);
    while (lua_next(L, tableIdx)) {
      (*param)[TextOf(L, -2)] = TextOf(L, -1);
      lua_pop(L, 1);
    }
  }
  OnSdkEvent(ev, std::move(param));
}

void SdkHelper::Update() {
  if (mSdkEventList.empty()) return;
  SdkEvent e = std::move(mSdkEventList.front());
  mSdkEventList.pop_front();
  OnImmediatelySdkEvent(e.ev, std::move(e.param));
}

void SdkHelper::OnImmediatelySdkEvent(const std::string& ev, std::optional<ScriptTable> param) {
  // An event without parameters still gets a table, empty.
  if (ScriptInterface::CallFunction) ScriptInterface::CallFunction("OnSDKEvent", ev, param ? *param : ScriptTable{});
}

std::optional<ScriptTable> SdkHelper::ParseJsonToDic(const std::string& jsonStr) {
  return GameTool::ParseJsonToDic(jsonStr);
}

void SdkHelper::CallSDKLogin() { GameTool::CallAndroidFunc("CallSDKLogin"); }
bool SdkHelper::CheckFunction(const std::string& funName) {
  return GameTool::CallAndroidFunc<bool>("CheckFunction", {funName});
}
void SdkHelper::CallGameLog(int key) { GameTool::CallAndroidFunc("CallGameLog", {static_cast<int32_t>(key)}); }
void SdkHelper::CallHideSplash() { GameTool::CallAndroidFunc("hideSplash"); }
void SdkHelper::CallJumpWebView(const std::string& url) { GameTool::CallAndroidFunc("jumpWebView", {url}); }
int SdkHelper::GetSubChannelID() { return GameTool::CallAndroidFunc<int32_t>("getSubChannelId"); }
std::string SdkHelper::GetDeviceIMEI() { return GameTool::CallAndroidFunc<std::string>("getImei"); }
void SdkHelper::callCommonSdkFun(const std::string& func, const std::string& jsonParams) {
  GameTool::CallAndroidFunc("CallCommonSdkFun", {func, jsonParams});
}

}  // namespace OrvanClient
