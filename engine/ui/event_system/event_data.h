#pragma once
// What the event system hands its handlers. The data objects are engine objects (reflected, held
// by shared pointers) so that scripts can receive them and read their fields; object references
// in them are weak handles, so a pressed object destroyed mid-gesture reads as absent.
//
// Screen positions are in pixels with y measured from the bottom, as cameras see the screen.
#include <climits>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/math/math.h"

namespace engine {

class BaseRaycaster;
class BaseInputModule;
class EventSystem;
class Camera;

// One object under the pointer, as a ray caster found it.
struct RaycastResult {
  Ref<SceneObject> sceneObject;
  Ref<BaseRaycaster> module;  // the ray caster that found it
  float distance = 0;         // from the event camera (0 for screen-overlay canvases)
  int index = 0;              // place among its ray caster's results
  int depth = 0;              // graphics: depth in their canvas, deeper drawn later (in front)
  int sortingLayer = 0;
  int sortingOrder = 0;
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;
  int displayIndex = 0;

  bool isValid() const;  // the ray caster and the object are both still there
  void Clear() { *this = RaycastResult{}; }
};

class BaseEventData : public Object {
  ORVAN_TYPE(BaseEventData)
 public:
  BaseEventData() = default;
  explicit BaseEventData(EventSystem* system);

  // A handler that consumes the event marks it, so that later handlers can tell.
  bool used() const { return used_; }
  void Use() { used_ = true; }
  void Reset() { used_ = false; }
  void SetUsed(bool u) { used_ = u; }

  EventSystem* eventSystem() const;
  BaseInputModule* currentInputModule() const;
  SceneObject* selectedObject() const;
  void SetSelectedObject(SceneObject* so);

 private:
  Ref<EventSystem> eventSystem_;
  bool used_ = false;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

// Navigation: a move from the arrow keys.
class AxisEventData : public BaseEventData {
  ORVAN_TYPE(AxisEventData)
 public:
  using BaseEventData::BaseEventData;
  Vector2 moveVector;
  MoveDirection moveDir = MoveDirection::None;
};

enum class InputButton { Left = 0, Right = 1, Middle = 2 };

class PointerEventData : public BaseEventData {
  ORVAN_TYPE(PointerEventData)
 public:
  using BaseEventData::BaseEventData;

  int pointerId = -1;  // the mouse: -1 left, -2 right, -3 middle; touches: their finger id
  InputButton button = InputButton::Left;
  Vector2 position;       // now
  Vector2 delta;          // since the last frame
  Vector2 pressPosition;  // where the press began
  Vector2 scrollDelta;
  float clickTime = 0;  // unscaled time of the last press
  int clickCount = 0;   // presses in a row on the same object within a short time
  bool eligibleForClick = false;  // pressed here and not dragged away (yet)
  bool dragging = false;
  bool useDragThreshold = true;

  Ref<SceneObject> pointerEnter;     // the object the pointer is over (its enter handler)
  Ref<SceneObject> pointerPress;     // the object that took the press (its down handler)
  Ref<SceneObject> lastPress;        // the previous pointerPress
  Ref<SceneObject> rawPointerPress;  // what was under the press, handler or not
  Ref<SceneObject> pointerDrag;      // the object that takes the drag
  std::vector<Ref<SceneObject>> hovered;  // pointerEnter and its ancestors that got the enter

  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;

  // Camera of the ray caster under the pointer now / at the press; null for overlay canvases.
  Camera* enterEventCamera() const;
  Camera* pressEventCamera() const;

  bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
  bool IsScrolling() const { return scrollDelta.x != 0 || scrollDelta.y != 0; }

  // Sets pointerPress and keeps the previous one as lastPress.
  void SetPointerPress(SceneObject* so);
};

}  // namespace engine
