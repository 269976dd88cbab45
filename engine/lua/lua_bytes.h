#pragma once
// Engine.Bytes, the script value of a native byte array (lua_bytes.cpp).
#include <lua.hpp>

#include <cstdint>
#include <vector>

namespace engine::lua {

void PushBytes(lua_State* L, const std::vector<uint8_t>& v);
// The bytes of an Engine.Bytes value at idx, or nullptr for any other value.
const std::vector<uint8_t>* ToBytes(lua_State* L, int idx);
// Makes the class in a new state (LuaServer does it before any registration).
void InstallBytes(lua_State* L);

}  // namespace engine::lua
