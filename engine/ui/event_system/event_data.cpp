/*
 * Describes events to the type system and answers questions about them. Base events keep a
 * reference to their event system and ask it for the current module and selection, so these are
 * the values at the time of the call, not of the event's creation. Pointer events find their
 * cameras through the ray caster recorded in their raycast results.
 */
#include "engine/ui/event_system/event_data.h"

#include "engine/render/camera.h"
#include "engine/ui/event_system/base_input_module.h"
#include "engine/ui/event_system/base_raycaster.h"
#include "engine/ui/event_system/event_system.h"

namespace engine {

ORVAN_DEFINE_TYPE(BaseEventData, Object, "Engine.EventSystems.BaseEventData", [](auto& t) {
  // This one goes through its getter and setter, unlike the plain fields registered below.
  t.Property("used", &BaseEventData::used, &BaseEventData::SetUsed);
})
ORVAN_DEFINE_TYPE(AxisEventData, BaseEventData, "Engine.EventSystems.AxisEventData", [](auto& t) {
  t.Field("moveVector", &AxisEventData::moveVector);
  t.Field("moveDir", &AxisEventData::moveDir);
})
ORVAN_DEFINE_TYPE(PointerEventData, BaseEventData, "Engine.EventSystems.PointerEventData", [](auto& t) {
  t.Field("pointerId", &PointerEventData::pointerId);
  t.Field("button", &PointerEventData::button);
  t.Field("position", &PointerEventData::position);
  t.Field("delta", &PointerEventData::delta);
  t.Field("pressPosition", &PointerEventData::pressPosition);
  t.Field("scrollDelta", &PointerEventData::scrollDelta);
  t.Field("clickTime", &PointerEventData::clickTime);
  t.Field("clickCount", &PointerEventData::clickCount);
  t.Field("eligibleForClick", &PointerEventData::eligibleForClick);
  t.Field("dragging", &PointerEventData::dragging);
  t.Field("useDragThreshold", &PointerEventData::useDragThreshold);
  t.Field("pointerEnter", &PointerEventData::pointerEnter);
  t.Field("pointerPress", &PointerEventData::pointerPress);
  t.Field("lastPress", &PointerEventData::lastPress);
  t.Field("rawPointerPress", &PointerEventData::rawPointerPress);
  t.Field("pointerDrag", &PointerEventData::pointerDrag);
})

bool RaycastResult::isValid() const { return module && sceneObject; }

BaseEventData::BaseEventData(EventSystem* system) : eventSystem_(system) {}

EventSystem* BaseEventData::eventSystem() const { return eventSystem_.get(); }

// Null when the event system is gone as well as when it has no current module.
BaseInputModule* BaseEventData::currentInputModule() const {
  EventSystem* es = eventSystem_.get();
  return es ? es->currentInputModule() : nullptr;
}

SceneObject* BaseEventData::selectedObject() const {
  EventSystem* es = eventSystem_.get();
  return es ? es->currentSelectedGameObject() : nullptr;
}

// Passes this event along with the selection; without an event system the call does nothing.
void BaseEventData::SetSelectedObject(SceneObject* so) {
  if (EventSystem* es = eventSystem_.get()) es->SetSelectedGameObject(so, this);
}

// Null has two meanings: no ray caster was recorded, or it has no camera, as with a screen overlay
// canvas.
Camera* PointerEventData::enterEventCamera() const {
  BaseRaycaster* m = pointerCurrentRaycast.module.get();
  return m ? m->eventCamera() : nullptr;
}

Camera* PointerEventData::pressEventCamera() const {
  BaseRaycaster* m = pointerPressRaycast.module.get();
  return m ? m->eventCamera() : nullptr;
}

// Setting the same object again leaves lastPress alone. Otherwise the old value moves there, null
// included: after A, null, A the last press is null, not A.
void PointerEventData::SetPointerPress(SceneObject* so) {
  if (pointerPress.get() == so) return;
  lastPress = pointerPress;
  pointerPress = so;
}

}  // namespace engine
