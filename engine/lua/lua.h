#pragma once
// The Lua binding layer: one Lua 5.4 state (LuaServer), bound classes, value conversion,
// delegates and Lua routines.
//
// Scripts see a bound class as a table under its dotted name (Engine.SceneObject,
// OrvanClient.GameTool). Statics with a dot, instance members with a colon, properties and fields
// as fields; overloads are chosen by argument count and type ("No matched override function to
// call" when none fits); Out<T> parameters come back as extra results in order; a native
// exception becomes a Lua error with its message. Engine objects are userdata over weak handles:
// a destroyed object reads as nil wherever native code receives it, and calling a member on it
// raises a Lua error (never a dangling pointer).
//
// Registering a class: in <class>_lua.cpp beside it, write a registration function and put it in
// a bind list at its position (BindCustom's positions are fixed). Parameter names (and a summary
// where they do not say enough) follow each callable; see ClassBuilder in lua_class.h.
//
//   #include "engine/lua/lua.h"
//   namespace {
//   void BindGameTool(lua_State* L) {
//     engine::lua::ClassBuilder<GameTool>(L, "OrvanClient.GameTool")
//         .Static("GetDeviceId", &GameTool::GetDeviceId)              // function pointer
//         .Static("Split", [](const std::string& s, engine::lua::Out<int> n) { ... },
//                 "text -> first, count", "the first word and the number of words")
//         .StaticProperty("frameRate", &GameTool::GetFrameRate, &GameTool::SetFrameRate);
//   }
//   void BindNetManager(lua_State* L) {
//     engine::lua::ClassBuilder<NetManager>(L, "OrvanClient.NetManager")
//         .Static("GetInstance", [] { return &NetManager::GetInstance(); })   // pushed as pointer
//         .Method("Update", &NetManager::Update)                              // net:Update()
//         .RawMethod("SendLuaProtobuf", &SendLuaProtobuf,                     // lua_CFunction
//                    "id: integer, msgNo: integer, body: string -> sent: true");
//   }
//   }  // namespace
//   ORVAN_LUA_BIND(BindCustom, 40, BindGameTool)
//   ORVAN_LUA_BIND(BindCustom, 35, BindNetManager)
//
// A reflected engine-object class (ORVAN_DEFINE_TYPE) gets its fields, properties and methods
// from the reflection: ClassBuilder<OrvanClient>(L) and add only what reflection cannot say.
// Parameters of type Delegate<Sig> or std::function<Sig> take Lua functions (lua_delegate.h);
// a Delegate<Sig> data member given to Field() takes the {"+=", f} table.
//
// Native code calling Lua: LuaServer::DoString, PCall(L, nargs, nresults) with the traceback
// error function (PushErrorFunction + PCallWith for calls made every frame: nothing to rotate),
// LuaRef for functions kept for later, SetErrorSink / SetModuleLoader once per process. Raw lua_CFunctions must not raise Lua errors while C++ objects with destructors are
// alive in their frame: convert, finish the C++ part, then call lua_error.
#include "engine/lua/delegate.h"
#include "engine/lua/lua_class.h"
#include "engine/lua/lua_delegate.h"
#include "engine/lua/lua_routine.h"
#include "engine/lua/lua_server.h"
#include "engine/lua/lua_value.h"
