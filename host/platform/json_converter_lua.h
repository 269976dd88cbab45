#pragma once
// The scripts' JSON reader, OrvanClient.JsonConverter.ParseJsonToLua (registered in BindCustom at
// position 42). Exposed for tests and benchmarks that use a lua_State of their own.
#include <lua.hpp>

namespace OrvanClient {

// Raw Lua function. Argument 1: the JSON text. Returns true and the value built from it (objects
// and arrays as tables, null leaving a gap); only true when the text is malformed. Nesting is
// limited to JsonConverter::kMaxDepth.
int ParseJsonToLua(lua_State* l);

}  // namespace OrvanClient
