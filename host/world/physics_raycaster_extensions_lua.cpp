// PhysicsRaycasterExtensions on Engine.EventSystems.PhysicsRaycaster (BindEngineUI, position 21).
#include "engine/lua/lua.h"
#include "host/world/physics_raycaster_extensions.h"

namespace OrvanClient {
namespace {

// The static function's first parameter becomes the receiver, so a script calls it on the caster
// itself: caster:SetMask(5) sets the event mask to bits 0 and 2.
void BindPhysicsRaycasterExtensions(lua_State* L) {
  engine::lua::ClassBuilder<engine::PhysicsRaycaster>(L).Method("SetMask", &PhysicsRaycasterExtensions::SetMask,
                                                               "mask", "the event mask from the bits of an integer");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 21, BindPhysicsRaycasterExtensions)

}  // namespace OrvanClient
