#pragma once
// An input module turns a source of input into events for the event system on its scene object.
// The event system runs its active module once per frame, in the frame's UI event phase.
#include <memory>
#include <vector>

#include "engine/ui/event_system/event_data.h"

namespace engine {

class EventSystem;

class BaseInputModule : public Behaviour {
  ORVAN_TYPE(BaseInputModule)
 public:
  // One frame of events.
  virtual void Process() = 0;
  // Every frame, for every module of the event system, active or not.
  virtual void UpdateModule() {}
  virtual bool IsModuleSupported() const { return true; }
  virtual bool ShouldActivateModule() const { return isActiveAndEnabled(); }
  virtual void ActivateModule() {}
  virtual void DeactivateModule() {}
  // Whether the pointer is over an object that a ray caster found (the mouse: -1).
  virtual bool IsPointerOverGameObject(int pointerId) const { return false; }

  EventSystem* eventSystem() const;

  // The first result that names an object: what the pointer is over.
  static RaycastResult FindFirstRaycast(const std::vector<RaycastResult>& results);
  static MoveDirection DetermineMoveDirection(float x, float y, float deadZone = 0.6f);
  // The nearest object that is, or is an ancestor of, both; null when they share none.
  static SceneObject* FindCommonRoot(SceneObject* a, SceneObject* b);

 protected:
  void OnEnable() override;
  void OnDisable() override;

  // Enter and exit events as the pointer moves onto newEnter (null: onto nothing): exits go to
  // the objects left, from the old one up to the common ancestor, enters to those reached.
  void HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnter);

  BaseEventData& GetBaseEventData();
  AxisEventData& GetAxisEventData(float x, float y, float moveDeadZone);

 private:
  std::shared_ptr<BaseEventData> baseEventData_;
  std::shared_ptr<AxisEventData> axisEventData_;
};

}  // namespace engine
