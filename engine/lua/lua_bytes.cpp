// Engine.Bytes: native byte arrays as scripts hold them. A Lua string is text; a byte array that
// native code hands out arrives as an Engine.Bytes value, so that a function with a text form and
// a bytes form (GameTool.Decrypt, GameTool.GetMD5) can tell which one a script means. A parameter
// that takes bytes also takes a string (its bytes), so plain strings keep working everywhere.
#include "engine/lua/lua_bytes.h"

#include "engine/lua/lua_class.h"
#include "engine/lua/lua_runtime.h"

namespace engine::lua {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes* Arg(lua_State* L, int idx) { return ToBox<Bytes>(L, idx); }

int BytesLen(lua_State* L) {
  const Bytes* b = Arg(L, 1);
  lua_pushinteger(L, b ? static_cast<lua_Integer>(b->size()) : 0);
  return 1;
}

// Two values with the same bytes are equal (Lua asks only when both are userdata).
int BytesEq(lua_State* L) {
  const Bytes* a = Arg(L, 1);
  const Bytes* b = Arg(L, 2);
  lua_pushboolean(L, a && b && *a == *b);
  return 1;
}

// tostring(b) is the bytes themselves, as a Lua string.
int BytesToString(lua_State* L) {
  const Bytes* b = Arg(L, 1);
  if (!b) return luaL_error(L, "Engine.Bytes expected");
  lua_pushlstring(L, reinterpret_cast<const char*>(b->data()), b->size());
  return 1;
}

}  // namespace

void PushBytes(lua_State* L, const Bytes& v) {
  Runtime* rt = RuntimeOf(L);
  if (!rt->bytesClass) InstallBytes(L);
  void* mem = NewBox(L, typeid(Bytes), sizeof(Bytes));
  new (mem) Bytes(v);
}

const Bytes* ToBytes(lua_State* L, int idx) { return ToBox<Bytes>(L, idx); }

void InstallBytes(lua_State* L) {
  Runtime* rt = RuntimeOf(L);
  if (rt->bytesClass) return;
  LuaClass* c = EnsureBoxClass(L, typeid(Bytes), "Engine.Bytes", [](void* p) { static_cast<Bytes*>(p)->~Bytes(); }, true);
  rt->bytesClass = c;
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->metaRef);
  for (auto [name, fn] : {std::pair<const char*, lua_CFunction>{"__len", BytesLen}, {"__eq", BytesEq},
                          {"__tostring", BytesToString}}) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
  ClassBuilder<Bytes>(L, "Engine.Bytes")
      .Static("New", [](std::string_view text) { return Bytes(text.begin(), text.end()); }, "text",
              "the bytes of a string, to call the bytes form of a function")
      .Method("ToString", [](Bytes* b) { return std::string(b->begin(), b->end()); }, nullptr, "the bytes as a Lua string");
}

}  // namespace engine::lua
