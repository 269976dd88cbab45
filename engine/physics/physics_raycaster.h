#pragma once
// The physics ray caster of pointer events: on a camera's scene object, it turns a screen point
// into the camera's ray and reports the colliders under it in its event mask, nearest first.
//
// It is one of the event system's ray casters: EventSystem::RaycastAll asks it with the UI's
// graphic ray casters and orders the results (UI in front first, then colliders, by distance),
// and the pointer events go to the first result's scene object.
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/ui/event_system/base_raycaster.h"

namespace engine {

class PhysicsRaycaster : public BaseRaycaster {
  ORVAN_TYPE(PhysicsRaycaster)
 public:
  // The layers whose colliders receive events; combined with the camera's culling mask.
  int eventMask() const { return eventMask_; }
  void SetEventMask(int mask) { eventMask_ = mask; }
  int finalEventMask() const;
  // Camera on the same scene object; nullptr when there is none (then nothing is hit).
  Camera* eventCamera() const override;
  float depth() const;

  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  // Appends the hits under the screen point (pixels, origin bottom left), nearest first, up to
  // the camera's far plane. Nothing when the point is off the screen or there is no camera.
  void Raycast(Vector2 screenPosition, std::vector<RaycastResult>& results) const;
  // The nearest collider under the point, or nullptr.
  Collider* RaycastNearest(Vector2 screenPosition, RaycastHit* hit = nullptr) const;

 private:
  bool RayFor(Vector2 screenPosition, Ray* ray, float* distance) const;
  int eventMask_ = -1;
};

}  // namespace engine
