// OrvanClient.HttpRequest as scripts see it (BindCustom, position 41).
#include "engine/lua/lua.h"
#include "engine/net/http_client.h"
#include "host/platform/http_request.h"

namespace engine::lua {

// A web form from a script: a sequence of {name, value} pairs keeps its order; a table of
// name = value fields is sent sorted by name (Lua tables have no order of their own).
template <>
struct LuaType<engine::HttpForm> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static engine::HttpForm Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) ThrowArgError(L, i, "table");
    engine::HttpForm form;
    if (lua_rawlen(L, i) > 0) {
      for (const auto& pair : LuaType<std::vector<std::vector<std::string>>>::Check(L, i)) {
        if (pair.size() != 2) throw LuaError("a form field is a pair {name, value}");
        form.AddField(pair[0], pair[1]);
      }
    } else {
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

void BindHttpRequest(lua_State* L) {
  using H = HttpRequest;
  // Script forms first: a Lua function matches every callback type, so the first overload of a
  // name is the one scripts reach.
  ClassBuilder<HttpRequest>(L, "OrvanClient.HttpRequest")
      .Static("CreateGetRequest",
              static_cast<void (*)(const std::string&, H::HttpLuaCallBack, H::HttpLuaCallBack)>(&H::CreateGetRequest),
              "url, successCallBack: fun(data: string), failCallBack: fun(msg: string)")
      .Static("CreatePostRequest",
              static_cast<void (*)(const std::string&, const H::Form&, H::HttpLuaCallBack, H::HttpLuaCallBack)>(
                  &H::CreatePostRequest),
              "url, form, successCallBack: fun(data: string), failCallBack: fun(msg: string)",
              "form: {{name, value}, ...} in order, or {name = value}")
      .Static("CreateGetRequestRawData", &H::CreateGetRequestRawData,
              "url, successCallBack: fun(data: Engine.Bytes), failCallBack: fun(msg: string)")
      .Static("CreateGetRequest",
              static_cast<void (*)(const std::string&, H::HttpSuccessCallBack, H::HttpFailCallBack)>(
                  &H::CreateGetRequest),
              "url, successCallBack: fun(data: Engine.Bytes), failCallBack: fun(msg: string)")
      .Static("CreatePostRequest",
              static_cast<void (*)(const std::string&, const H::Form&, H::HttpSuccessCallBack, H::HttpFailCallBack)>(
                  &H::CreatePostRequest),
              "url, form, successCallBack: fun(data: Engine.Bytes), failCallBack: fun(msg: string)");
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 41, BindHttpRequest)

}  // namespace OrvanClient
