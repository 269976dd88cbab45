// Engine.Debug, the log as scripts see it (BindEngine, position 5).
#include "engine/core/log.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

void BindDebug(lua_State* L) {
  struct DebugTag {};
  ClassBuilder<DebugTag>(L, "Engine.Debug")
      .Static("Log", [](const std::string& s) { Log::Info(s); }, "message")
      .Static("LogWarning", [](const std::string& s) { Log::Warning(s); }, "message")
      .Static("LogError", [](const std::string& s) { Log::Error(s); }, "message");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 5, BindDebug)

}  // namespace engine::lua
