#pragma once
// The physics ray caster of pointer events: on a camera's scene object, it turns a screen point
// into the camera's ray and reports the colliders under it in its event mask, nearest first.
//
// The UI event system asks every active ray caster through RaycastAll (UI ray casters first,
// then these, as it orders its results) and sends the pointer events to the first result's scene
// object.
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/camera.h"

namespace engine {

class PhysicsRaycaster;

// One object under the pointer, as the event system keeps it.
struct RaycastResult {
  Ref<SceneObject> sceneObject;
  Ref<Collider> collider;
  Ref<PhysicsRaycaster> module;  // the ray caster that found it
  float distance = 0;
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;
  int index = 0;  // place among its ray caster's results
};

class PhysicsRaycaster : public Behaviour {
  ORVAN_TYPE(PhysicsRaycaster)
 public:
  // The layers whose colliders receive events; combined with the camera's culling mask.
  int eventMask() const { return eventMask_; }
  void SetEventMask(int mask) { eventMask_ = mask; }
  int finalEventMask() const;
  // Camera on the same scene object; nullptr when there is none (then nothing is hit).
  Camera* eventCamera() const;
  float depth() const;

  // Appends the hits under the screen point (pixels, origin bottom left), nearest first, up to
  // the camera's far plane. Nothing when the point is off the screen or there is no camera.
  void Raycast(Vector2 screenPosition, std::vector<RaycastResult>& results) const;
  // The nearest collider under the point, or nullptr.
  Collider* RaycastNearest(Vector2 screenPosition, RaycastHit* hit = nullptr) const;

  // Every active ray caster's hits under the point: cameras of greater depth first, then by
  // distance. This is what the event system calls.
  static void RaycastAll(Vector2 screenPosition, std::vector<RaycastResult>& results);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool RayFor(Vector2 screenPosition, Ray* ray, float* distance) const;
  int eventMask_ = -1;
};

}  // namespace engine
