// The image's members that reflection cannot state (BindEngineUI, position 0).
#include "engine/lua/lua.h"
#include "engine/render/texture.h"
#include "engine/ui/image.h"

namespace engine::lua {
namespace {

void BindImage(lua_State* L) {
  RegisterEnum(L, "Engine.UI.ImageType", {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}});
  ClassBuilder<Image>(L).Property("sprite", [](Image* i) { return i->sprite(); });
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 0, BindImage)

}  // namespace engine::lua
