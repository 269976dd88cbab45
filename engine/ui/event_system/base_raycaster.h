#pragma once
// A ray caster finds what lies under a screen point for the event system: graphics of a canvas
// (GraphicRaycaster), colliders seen by a camera (PhysicsRaycaster). Each enabled one is listed;
// EventSystem::RaycastAll asks them all and orders their results.
#include <climits>
#include <vector>

#include "engine/ui/event_system/event_data.h"

namespace engine {

class Camera;

class BaseRaycaster : public Behaviour {
  ORVAN_TYPE(BaseRaycaster)
 public:
  // Appends what lies under eventData.position, with sceneObject, distance, depth and sorting set.
  virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) = 0;
  // The camera whose view the screen point is in; null for a screen-overlay canvas.
  virtual Camera* eventCamera() const = 0;
  // Results of ray casters without a camera are ordered by these (higher first): the sorting
  // order and the render order of an overlay canvas.
  virtual int sortOrderPriority() const { return INT_MIN; }
  virtual int renderOrderPriority() const { return INT_MIN; }
  // Graphic ray casters of nested canvases share their root canvas's: results of one root are
  // ordered by their graphics' depth.
  virtual const BaseRaycaster* rootRaycaster() const { return this; }

  // The enabled ray casters, in the order they were enabled.
  static std::vector<BaseRaycaster*> All();

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
