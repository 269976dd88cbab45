// Engine.EventSystems.PhysicsRaycaster as scripts see it (BindEngineUI, position 20).
#include "engine/physics/physics_lua.h"
#include "engine/physics/physics_raycaster.h"

namespace engine::lua {
namespace {

// Binds the values computed from the camera by their getters. eventMask is absent because
// ORVAN_DEFINE_TYPE already declares it as a property.
void BindPhysicsRaycaster(lua_State* L) {
  ClassBuilder<PhysicsRaycaster>(L)
      .Property("finalEventMask", &PhysicsRaycaster::finalEventMask)
      .Property("eventCamera", &PhysicsRaycaster::eventCamera)
      .Property("depth", &PhysicsRaycaster::depth)
      .Method("RaycastNearest", [](PhysicsRaycaster* r, Vector2 screenPosition) {
        RaycastHit h;
        // The returned collider serves only as a yes or no; the script gets it through the hit
        // table.
        bool hit = r->RaycastNearest(screenPosition, &h) != nullptr;
        return ToHitResult(hit, h);
      }, "screenPosition -> hit, hitInfo", "the nearest collider under a screen point in the event mask");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 20, BindPhysicsRaycaster)

}  // namespace engine::lua
