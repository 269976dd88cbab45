// Engine.Time as scripts see it (BindEngine, position 5).
#include "engine/core/time.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

void BindTime(lua_State* L) {
  struct TimeTag {};
  // Writes to timeScale go through SetTimeScale, so a script that sets -1 reads back 0. The
  // properties bound without a setter are values that BeginFrame or the clock decides.
  ClassBuilder<TimeTag>(L, "Engine.Time")
      .StaticProperty("time", &Time::time)
      .StaticProperty("deltaTime", &Time::deltaTime)
      .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
      .StaticProperty("unscaledTime", &Time::unscaledTime)
      .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
      .StaticProperty("frameCount", &Time::frameCount)
      .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
      .StaticProperty("targetFrameRate", &Time::targetFrameRate, &Time::SetTargetFrameRate);
}

}  // namespace

// BindInput uses the same position, and neither function needs the other.
ORVAN_LUA_BIND(BindEngine, 5, BindTime)

}  // namespace engine::lua
