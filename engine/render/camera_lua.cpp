// The camera's enumerations and the members reflection cannot state (BindEngine, position 8).
#include "engine/lua/lua.h"
#include "engine/render/camera.h"

namespace engine::lua {
namespace {

// Adds what the field registration in camera.cpp leaves out: computed values, methods, statics and
// the per-layer distances.
void BindCamera(lua_State* L) {
  // The numbers are written out by hand and must be kept equal to those of Camera::ClearFlags.
  RegisterEnum(L, "Engine.CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
  RegisterEnum(L, "Engine.DepthTextureMode", {{"None", 0}, {"Depth", 1}, {"DepthNormals", 2}});
  ClassBuilder<Camera>(L)
      .Property("pixelWidth", &Camera::pixelWidth)
      .Property("pixelHeight", &Camera::pixelHeight)
      .Property("aspect", &Camera::aspect)
      .Method("ScreenPointToRay", &Camera::ScreenPointToRay, "position", "pixels from the bottom left; z is not used")
      .Property("pixelRect", &Camera::pixelRect)
      .Property("layerCullDistances",
                [](Camera* c) { return std::vector<float>(c->layerCullDistances.begin(), c->layerCullDistances.end()); },
                [](Camera* c, std::vector<float> d) {
                  // Clearing first means a short list resets the rest: three values set layers 0
                  // to 2 and leave layers 3 to 31 at 0. Values past the 32nd are ignored. The
                  // getter returns a copy, so a script that changes one entry has to assign the
                  // whole list back.
                  c->layerCullDistances.fill(0);
                  for (size_t i = 0; i < d.size() && i < c->layerCullDistances.size(); ++i) c->layerCullDistances[i] = d[i];
                },
                "per layer, 1-based: renderers farther away are not drawn; 0 uses the far plane")
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint, "position", "pixels from the bottom left; z: depth along the view")
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint, "position", "z: depth along the view")
      .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint, "position")
      .StaticProperty("main", [] { return Camera::main(); }, "the first enabled camera tagged \"MainCamera\"")
      .StaticProperty("allCameras", [] { return Camera::allCameras(); }, "enabled cameras, lowest depth first");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 8, BindCamera)

}  // namespace engine::lua
