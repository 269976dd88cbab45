// The camera's enumerations and the members reflection cannot state (BindEngine, position 8).
#include "engine/lua/lua.h"
#include "engine/render/camera.h"

namespace engine::lua {
namespace {

void BindCamera(lua_State* L) {
  RegisterEnum(L, "Engine.CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
  ClassBuilder<Camera>(L)
      .Property("pixelWidth", &Camera::pixelWidth)
      .Property("pixelHeight", &Camera::pixelHeight)
      .Property("aspect", &Camera::aspect)
      .Method("ScreenPointToRay", &Camera::ScreenPointToRay, "position", "pixels from the bottom left; z is not used");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 8, BindCamera)

}  // namespace engine::lua
