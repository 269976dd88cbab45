#pragma once
// The script side of the game connection: "OrvanClient.NetManager" (registered in BindCustom at
// position 35) and its two raw functions. Exposed for tests that use a lua_State of their own.
#include <lua.hpp>

#include "engine/lua/lua_server.h"
#include "host/net/tcp_client.h"

namespace OrvanClient {

// net:SendLuaProtobuf(id, msgNo, body): slot 2 the connection id, 3 the message number (taken
// to 16 bits), 4 the body (a Lua string, sent byte for byte); returns true. A wrong argument
// type raises a Lua error.
int SendLuaProtobuf(lua_State* L);
// net:SendGameId(id): the six-byte game id body with message number 0; returns true.
int SendGameId(lua_State* L);

// Handlers that call the four Lua functions in their own state (a nil leaves one unregistered).
// Each call runs in protected mode without a message handler; false when the function raised.
TCPClient::Handlers MakeLuaHandlers(const engine::lua::LuaRef& connectFunc, const engine::lua::LuaRef& disconnectFunc,
                                    const engine::lua::LuaRef& reconnectFunc, const engine::lua::LuaRef& recvFunc);

// Registers OrvanClient.NetManager in L (what the bind list runs).
void BindNetManager(lua_State* L);

}  // namespace OrvanClient
