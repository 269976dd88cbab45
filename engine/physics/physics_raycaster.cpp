/*
 * Turns a screen point into hits on colliders through the camera on the same scene object. RayFor
 * checks camera and point and gives the ray with its length; the queries pass both to Physics with
 * finalEventMask. The camera is looked up on each call and not stored, so removing it takes effect
 * at once.
 */
#include "engine/physics/physics_raycaster.h"

#include <cmath>

namespace engine {

ORVAN_DEFINE_TYPE(PhysicsRaycaster, BaseRaycaster, "Engine.EventSystems.PhysicsRaycaster", [](auto& t) {
  t.Property("eventMask", &PhysicsRaycaster::eventMask, &PhysicsRaycaster::SetEventMask);
})

Camera* PhysicsRaycaster::eventCamera() const { return GetComponent<Camera>(); }

int PhysicsRaycaster::finalEventMask() const {
  Camera* cam = eventCamera();
  // A layer has to be in both masks: culling mask ~(1 << 4) with event mask 1 << 4 leaves 0, which
  // hits nothing.
  return cam ? cam->cullingMask & eventMask_ : -1;
}

float PhysicsRaycaster::depth() const {
  Camera* cam = eventCamera();
  return cam ? cam->depth : 0xFFFFFF;
}

bool PhysicsRaycaster::RayFor(Vector2 p, Ray* ray, float* distance) const {
  Camera* cam = eventCamera();
  if (!cam || !cam->isActiveAndEnabled()) return false;
  if (p.x < 0 || p.y < 0 || p.x > cam->pixelWidth() || p.y > cam->pixelHeight()) return false;
  *ray = cam->ScreenPointToRay({p.x, p.y, 0});
  // From the near plane to the far plane along this ray, which is longer off the centre.
  float along = std::fabs(Vector3::Dot(ray->direction, cam->node()->forward()));
  *distance = along > 0 ? (cam->farClipPlane - cam->nearClipPlane) / along : 0;
  // Fails when the ray runs parallel to the planes or the far plane is not beyond the near one.
  return *distance > 0;
}

void PhysicsRaycaster::Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
  Raycast(eventData.position, results);
}

void PhysicsRaycaster::Raycast(Vector2 screenPosition, std::vector<RaycastResult>& results) const {
  Ray ray;
  float distance;
  if (!RayFor(screenPosition, &ray, &distance)) return;
  std::vector<RaycastHit> hits = Physics::RaycastAll(ray, distance, finalEventMask());
  // Counts this caster's hits only, from 0, even when results already holds entries from others.
  int index = 0;
  for (const RaycastHit& h : hits) {
    Collider* c = h.collider.get();
    RaycastResult r;
    r.sceneObject = c->sceneObject();
    r.module = this;
    r.distance = h.distance;
    r.worldPosition = h.point;
    r.worldNormal = h.normal;
    r.screenPosition = screenPosition;
    r.index = index++;
    results.push_back(std::move(r));
  }
}

Collider* PhysicsRaycaster::RaycastNearest(Vector2 screenPosition, RaycastHit* hit) const {
  Ray ray;
  float distance;
  if (!RayFor(screenPosition, &ray, &distance)) return nullptr;
  RaycastHit h;
  if (!Physics::Raycast(ray, &h, distance, finalEventMask())) return nullptr;
  if (hit) *hit = h;
  return h.collider.get();
}

}  // namespace engine
