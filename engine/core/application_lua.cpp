// Engine.Application and Engine.Screen as scripts see them (BindEngine, position 5).
#include "engine/core/application.h"
#include "engine/lua/lua.h"

namespace engine::lua {
namespace {

void BindApplication(lua_State* L) {
  // The Lua classes consist of static members only; an empty local type gives each builder a
  // distinct class to work with.
  struct ApplicationTag {};
  ClassBuilder<ApplicationTag>(L, "Engine.Application")
      .StaticProperty("platform", &Application::platform)
      .StaticProperty("isHeadless", &Application::isHeadless)
      .StaticProperty("isPaused", &Application::isPaused)
      .StaticProperty("isFocused", &Application::isFocused)
      .Static("Quit", &Application::Quit);
  struct ScreenTag {};
  // Backed by the same Application state. Only sleepTimeout is given a setter here; the other
  // properties come with a getter alone.
  ClassBuilder<ScreenTag>(L, "Engine.Screen")
      .StaticProperty("width", &Application::screenWidth)
      .StaticProperty("height", &Application::screenHeight)
      .StaticProperty("safeArea", &Application::safeArea)
      .StaticProperty("sleepTimeout", &Application::sleepTimeout, &Application::SetSleepTimeout);
  // The values are not consecutive: High is 4 and nothing has 3.
  RegisterEnum(L, "Engine.ThreadPriority", {{"Low", 0}, {"BelowNormal", 1}, {"Normal", 2}, {"High", 4}});
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 5, BindApplication)

}  // namespace engine::lua
