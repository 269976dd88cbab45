// The colliders as scripts see them (BindEngine, position 31). Centre, size, radius, height,
// direction and mesh come from their reflected properties.
#include "engine/physics/physics_lua.h"

namespace engine::lua {
namespace {

void BindColliders(lua_State* L) {
  ClassBuilder<Collider>(L)
      .Property("isInWorld", &Collider::isInWorld)
      .Method("Raycast", [](Collider* c, Ray ray, float maxDistance) {
        RaycastHit h;
        bool hit = c->Raycast(ray, &h, maxDistance);
        return ToHitResult(hit, h);
      }, "ray, maxDistance -> hit, hitInfo", "against this collider alone, whatever its layer");
  ClassBuilder<BoxCollider>{L};  // their reflected properties are all they add
  ClassBuilder<SphereCollider>{L};
  ClassBuilder<CapsuleCollider>{L};
  ClassBuilder<MeshCollider>{L};
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 31, BindColliders)

}  // namespace engine::lua
