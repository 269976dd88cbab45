// The camera's enumerations as scripts see them (BindEngine, position 8).
#include "engine/lua/lua.h"
#include "engine/render/camera.h"

namespace engine::lua {
namespace {

void BindCamera(lua_State* L) {
  RegisterEnum(L, "Engine.CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 8, BindCamera)

}  // namespace engine::lua
