/*
 * Joins Lua scripts and the NetManager singleton in both directions. For calls from Lua, the raw
 * functions check their stack arguments, then pass plain integers and a byte pointer to noexcept
 * helpers, so a C++ exception does not travel through Lua frames. For calls into Lua, up to four
 * script functions are wrapped as TCPClient handlers, which push their arguments and run in
 * protected mode. Their bool result tells the connection whether the script failed.
 */
#include "host/net/net_manager_lua.h"

#include "engine/core/log.h"
#include "engine/lua/lua.h"
#include "host/net/net_manager.h"

namespace OrvanClient {
namespace {

using engine::lua::LuaRef;

// The PushArg overloads must stay above CallHandler: int and the std types bring no lookup into
// this namespace, so the template finds only what is declared before it. Passing the length lets a
// body with zero bytes arrive whole.
void PushArg(lua_State* L, int v) { lua_pushinteger(L, v); }
void PushArg(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
void PushArg(lua_State* L, const std::vector<uint8_t>& v) {
  lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
}

// Calls ref with args in protected mode (no message handler, no results) and restores the
// stack. The Lua error text is dropped: the connection logs its fixed message for the handler.
template <typename... A>
bool CallHandler(const LuaRef& ref, const A&... args) {
  lua_State* L = ref.mainThread();
  if (!L) return true;  // the state is gone: nothing to call
  const int top = lua_gettop(L);
  // The function goes below its arguments, and the fold pushes those left to right, as lua_pcall
  // expects. For the receive handler that is the function, id, cmd and body, with an argument
  // count of 3.
  ref.Push(L);
  (PushArg(L, args), ...);
  const bool ok = lua_pcall(L, sizeof...(A), 0, 0) == LUA_OK;
  // A failed call leaves an error value and a good one nothing; going back to top covers both, so
  // the stack does not grow with each event.
  lua_settop(L, top);
  return ok;
}

// The C++ part of the raw functions, kept apart so that nothing with a destructor is alive in
// the frame that may raise a Lua error.
bool SendScript(lua_Integer id, lua_Integer msgNo, const char* body, size_t len) noexcept {
  try {
    // The cast keeps the low 16 bits: message number 65537 goes out as 1.
    NetManager::GetInstance().SendScriptMessage(static_cast<int>(id), static_cast<uint16_t>(msgNo), body, len);
    return true;
  } catch (const std::exception& ex) {
    engine::Log::Error(std::string("SendLuaProtobuf: ") + ex.what());
    return false;
  }
}

bool SendId(lua_Integer id) noexcept {
  try {
    NetManager::GetInstance().SendGameId(static_cast<int>(id));
    return true;
  } catch (const std::exception& ex) {
    engine::Log::Error(std::string("SendGameId: ") + ex.what());
    return false;
  }
}

}  // namespace

int SendLuaProtobuf(lua_State* L) {
  int idOk = 0, msgOk = 0;
  // Slot 1 holds the object of the colon call. A float or string with an integral value, such as
  // 7.0 or "7", converts too; the flag tells a real 0 from a failed conversion.
  const lua_Integer id = lua_tointegerx(L, 2, &idOk);
  const lua_Integer msgNo = lua_tointegerx(L, 3, &msgOk);
  size_t len = 0;
  // The type is tested first because lua_tolstring would turn a number into a string in place. The
  // string stays in slot 4, which keeps the pointer valid during the send. An empty string gives a
  // non-null pointer with length 0 and is accepted.
  const char* body = lua_type(L, 4) == LUA_TSTRING ? lua_tolstring(L, 4, &len) : nullptr;
  if (!idOk || !msgOk || !body)
    return luaL_error(L, "SendLuaProtobuf(id, msgNo, body): integer id, integer message number and a string body "
                         "expected");
  // The helper's result is not used: it has logged any exception, and the true returned to the
  // script says only that the arguments were accepted.
  SendScript(id, msgNo, body, len);
  lua_pushboolean(L, 1);
  return 1;
}

int SendGameId(lua_State* L) {
  int idOk = 0;
  const lua_Integer id = lua_tointegerx(L, 2, &idOk);
  if (!idOk) return luaL_error(L, "SendGameId(id): integer connection id expected");
  SendId(id);
  lua_pushboolean(L, 1);
  return 1;
}

TCPClient::Handlers MakeLuaHandlers(const LuaRef& connectFunc, const LuaRef& disconnectFunc,
                                    const LuaRef& reconnectFunc, const LuaRef& recvFunc) {
  TCPClient::Handlers h;
  // Each lambda holds its own LuaRef. An invalid one leaves the std::function empty, which the
  // connection skips without logging a failure.
  if (connectFunc.valid())
    h.connect = [connectFunc](int id, const std::string& host, int port) {
      return CallHandler(connectFunc, id, host, port);
    };
  if (disconnectFunc.valid()) h.disconnect = [disconnectFunc](int id) { return CallHandler(disconnectFunc, id); };
  if (reconnectFunc.valid())
    h.reconnect = [reconnectFunc](int id, int code) { return CallHandler(reconnectFunc, id, code); };
  if (recvFunc.valid())
    h.receive = [recvFunc](int id, int cmd, const std::vector<uint8_t>& body) {
      return CallHandler(recvFunc, id, cmd, body);
    };
  return h;
}

void BindNetManager(lua_State* L) {
  engine::lua::ClassBuilder<NetManager>(L, "OrvanClient.NetManager")
      .Static("GetInstance", [] { return &NetManager::GetInstance(); })
      // The manager is one per process: the constructor hands out that one.
      .Static("New", [] { return &NetManager::GetInstance(); })
      .Method("Start", [](NetManager* self) { self->Start(); })
      .Method("Update", &NetManager::Update)
      .Method("Stop", [](NetManager* self) { self->Stop(); })
      .Method("Connect", &NetManager::Connect, "ip, port, useHttps -> id")
      .Method("ConnectAsyn", &NetManager::ConnectAsyn, "ip, port, timeout, useHttps -> id")
      .Method("Disconnect", &NetManager::Disconnect, "id")
      .Method("RegisterLuaHandler",
              [](NetManager* self, LuaRef connectFunc, LuaRef disconnectFunc, LuaRef reconnectFunc, LuaRef recvFunc) {
                self->RegisterLuaHandler(MakeLuaHandlers(connectFunc, disconnectFunc, reconnectFunc, recvFunc));
              },
              "connectFunc: fun(id: integer, host: string, port: integer)?, disconnectFunc: fun(id: integer)?, "
              "reconnectFunc: fun(id: integer, code: integer)?, recvFunc: fun(id: integer, msgNo: integer, body: string)?")
      .Method("SetBackGroundHeartBeatEnable", &NetManager::SetBackGroundHeartBeatEnable,
              "enable, interval_time_sec, duration_time_sec")
      .Method("HasBackgroundHeartbeat", &NetManager::HasBackgroundHeartbeat)
      .Method("SetBackGroundHeartBeatInfo", &NetManager::SetBackGroundHeartBeatInfo, "sys_id, num_id")
      .RawMethod("SendLuaProtobuf", &SendLuaProtobuf, "id: integer, msgNo: integer, body: string -> sent: true",
                 "the body byte for byte, after the 16-bit message number")
      .RawMethod("SendGameId", &SendGameId, "id: integer -> sent: true");
}

ORVAN_LUA_BIND(BindCustom, 35, BindNetManager)

}  // namespace OrvanClient
