// OrvanClient.JsonConverter as scripts see it (BindCustom, position 42): ParseJsonToLua builds
// nested Lua values from the parsed document.
#include "host/platform/json_converter_lua.h"

#include "engine/core/log.h"
#include "engine/lua/lua.h"
#include "host/platform/json_converter.h"
#include "host/platform/json_document.h"

namespace OrvanClient {
namespace {

namespace dom = simdjson::dom;

// Runs inside lua_pcall: a Lua error may unwind these frames, so they hold nothing with a
// destructor (simdjson elements and iterators are plain views of the parser's tape).

void PushElement(lua_State* L, dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      dom::array array = e.get_array().value_unsafe();
      if (!lua_checkstack(L, 4)) luaL_error(L, "JsonConverter: out of Lua stack for nested JSON");
      lua_createtable(L, static_cast<int>(array.size()), 0);
      lua_Integer index = 0;
      for (dom::element v : array) {
        ++index;  // null keeps its place and leaves a gap
        if (v.is_null()) continue;
        PushElement(L, v);
        lua_rawseti(L, -2, index);
      }
      break;
    }
    case dom::element_type::OBJECT: {
      dom::object object = e.get_object().value_unsafe();
      if (!lua_checkstack(L, 4)) luaL_error(L, "JsonConverter: out of Lua stack for nested JSON");
      lua_createtable(L, 0, static_cast<int>(object.size()));
      for (dom::key_value_pair field : object) {
        if (field.value.is_null()) continue;
        lua_pushlstring(L, field.key.data(), field.key.size());
        PushElement(L, field.value);
        lua_rawset(L, -3);
      }
      break;
    }
    case dom::element_type::INT64: lua_pushinteger(L, e.get_int64().value_unsafe()); break;
    case dom::element_type::UINT64:  // beyond Lua's integers
      lua_pushnumber(L, static_cast<lua_Number>(e.get_uint64().value_unsafe()));
      break;
    case dom::element_type::DOUBLE: lua_pushnumber(L, e.get_double().value_unsafe()); break;
    case dom::element_type::STRING: {
      std::string_view s = e.get_string().value_unsafe();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case dom::element_type::BOOL: lua_pushboolean(L, e.get_bool().value_unsafe()); break;
    case dom::element_type::NULL_VALUE: lua_pushnil(L); break;
  }
}

int PushRoot(lua_State* L) {
  const auto* root = static_cast<const dom::element*>(lua_touserdata(L, 1));
  PushElement(L, *root);
  return 1;
}

// Leaves true and the value on the stack and returns 2, or only true and returns 1 for malformed
// text. Returns -1 with a Lua error object on top when building failed (out of memory); the caller
// raises it once the parser and buffers here are gone.
int BuildLuaValue(lua_State* L, std::string_view text) {
  JsonDocument doc(text, JsonDocument::BigIntegers::AsFloat);
  if (auto error = doc.error()) {
    engine::Log::Error(std::string("JsonConverter: ParseJsonToLua Error! ") + simdjson::error_message(error));
    return 1;
  }
  lua_pushcfunction(L, PushRoot);
  lua_pushlightuserdata(L, const_cast<dom::element*>(&doc.root()));
  return lua_pcall(L, 1, 1, 0) == LUA_OK ? 2 : -1;
}

void BindJsonConverter(lua_State* L) {
  engine::lua::ClassBuilder<JsonConverter>(L, "OrvanClient.JsonConverter").Raw("ParseJsonToLua", &ParseJsonToLua,
                                                                  "json: string -> ok: true, value: any",
                                                                  "value is absent when the text is not JSON");
}

}  // namespace

int ParseJsonToLua(lua_State* l) {
  size_t len = 0;
  const char* text = luaL_checklstring(l, 1, &len);
  lua_settop(l, 1);
  lua_pushboolean(l, 1);
  const int results = BuildLuaValue(l, std::string_view(text, len));
  if (results < 0) return lua_error(l);
  return results;
}

ORVAN_LUA_BIND(BindCustom, 42, BindJsonConverter)

}  // namespace OrvanClient
