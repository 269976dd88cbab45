#pragma once
// What scripts can reach, as registered in a state: a text listing (orvan api) and annotation
// stubs for the Lua language server (orvan api --luals DIR).
#include <lua.hpp>

#include <string>
#include <vector>

namespace engine::lua {

// Every class with its base and members, one member per line with its Lua signature.
std::string FormatApi(lua_State* L);

// Writes one "---@meta" file per top-level table (Engine.lua, OrvanClient.lua, ...) into `dir`
// (made when missing). Returns the files written; empty with *error set on failure.
std::vector<std::string> WriteLuaLsStubs(lua_State* L, const std::string& dir, std::string* error);

}  // namespace engine::lua
