#pragma once
// Listener components through which scripts receive UI input: the UI event system calls their
// handlers, each calls the script function in its callback field. Two things the event system does
// not offer are added here: a double click told apart from a single click, and a long press that
// repeats while the pointer stays down. The render-texture listener forwards a click on a
// render-texture view to what lies under the same point.
//
// Callbacks hold at most one function; an empty one is skipped. Timed steps ("InvokeClick",
// "InvokeLongPress") run on the component's timer in game time and stop with the object.
#include <optional>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/lua/delegate.h"
#include "engine/ui/event_system/event_interfaces.h"

namespace OrvanClient {

using EventPosDelegate = engine::lua::Delegate<void(float x, float y)>;
using EventVoidDelegate = engine::lua::Delegate<void()>;
using EventBoolDelegate = engine::lua::Delegate<void(bool val)>;
using EventIntDelegate = engine::lua::Delegate<void(int val)>;
using EventFloatDelegate = engine::lua::Delegate<void(float val)>;
using SubmitEventDelegate = engine::lua::Delegate<void()>;

// The listener of kind T on the node's scene object, added when there is none.
template <typename T>
T* GetOrAddListener(engine::Node* t) {
  if (!t) return nullptr;
  engine::SceneObject* so = t->sceneObject();
  if (T* found = so->GetComponent<T>()) return found;
  return so->AddComponent<T>();
}

// Click, double click, long press, down, up and move.
class ClickEventTriggerListener : public engine::Behaviour,
                                  public engine::IPointerClickHandler,
                                  public engine::IPointerDownHandler,
                                  public engine::IPointerUpHandler,
                                  public engine::IMoveHandler {
  ORVAN_TYPE(ClickEventTriggerListener)
 public:
  static inline float DoubleClickInterval = 0.2f;
  static inline float LongPressDelayTime = 0.3f;
  static inline float LongPressInvokeRepeatTime = 0.1f;

  float lastPointerDownTime = 0;
  float lastClickTime = 0;  // of the last single click while a double-click handler exists
  int longPressCounter = 0;
  std::optional<engine::Vector2> mCacheEventData;  // the click a delayed single click reports
  bool touchEnable = true;  // false: only the long-press callbacks fire
  EventPosDelegate onClick;
  EventVoidDelegate onDoubleClick;
  EventPosDelegate onTouchDown;
  EventPosDelegate onTouchUp;
  EventPosDelegate onMove;
  EventIntDelegate onLongPress;     // the repetition number, 1, 2, ...
  EventVoidDelegate onLongPressEnd;  // after a press with at least one repetition

  static ClickEventTriggerListener* Get(engine::Node* t) { return GetOrAddListener<ClickEventTriggerListener>(t); }
  void SetTouchEnable(bool val) { touchEnable = val; }
  // A click at the screen point, as if the event system sent it.
  void SetPointerEventData(float x, float y);
  void ClearLongPressEvent();

  void OnPointerClick(engine::PointerEventData& eventData) override;
  void OnPointerDown(engine::PointerEventData& eventData) override;
  void OnPointerUp(engine::PointerEventData& eventData) override;
  void OnMove(engine::AxisEventData& eventData) override;

  // The timed steps.
  void InvokeClick();
  void InvokeLongPress();
  void LongPressEnd();

 protected:
  void OnDisable() override;
  void OnDestroy() override;
};

// Click (no position), double click, down, up, move and the three drag events.
class EventTriggerListener : public engine::Behaviour,
                             public engine::IPointerClickHandler,
                             public engine::IPointerDownHandler,
                             public engine::IPointerUpHandler,
                             public engine::IMoveHandler,
                             public engine::IBeginDragHandler,
                             public engine::IEndDragHandler,
                             public engine::IDragHandler {
  ORVAN_TYPE(EventTriggerListener)
 public:
  static inline float DoubleClickInterval = 0.2f;
  float lastClickTime = 0;
  bool touchEnable = true;
  EventVoidDelegate onClick;
  EventVoidDelegate onDoubleClick;
  EventPosDelegate onTouchDown;
  EventPosDelegate onTouchUp;
  EventPosDelegate onMove;
  EventPosDelegate onDragBegin;
  EventPosDelegate onDragEnd;
  EventPosDelegate onDrag;

  static EventTriggerListener* Get(engine::Node* t) { return GetOrAddListener<EventTriggerListener>(t); }
  void SetTouchEnable(bool val) { touchEnable = val; }

  void OnPointerClick(engine::PointerEventData& eventData) override;
  void OnPointerDown(engine::PointerEventData& eventData) override;
  void OnPointerUp(engine::PointerEventData& eventData) override;
  void OnMove(engine::AxisEventData& eventData) override;
  void OnBeginDrag(engine::PointerEventData& eventData) override;
  void OnEndDrag(engine::PointerEventData& eventData) override;
  void OnDrag(engine::PointerEventData& eventData) override;
  void InvokeClick();
};

class DragEventTriggerListener : public engine::Behaviour,
                                 public engine::IBeginDragHandler,
                                 public engine::IEndDragHandler,
                                 public engine::IDragHandler {
  ORVAN_TYPE(DragEventTriggerListener)
 public:
  bool touchEnable = true;
  EventPosDelegate onDragBegin;
  EventPosDelegate onDragEnd;
  EventPosDelegate onDrag;

  static DragEventTriggerListener* Get(engine::Node* t) { return GetOrAddListener<DragEventTriggerListener>(t); }
  void SetTouchEnable(bool val) { touchEnable = val; }
  void OnBeginDrag(engine::PointerEventData& eventData) override;
  void OnEndDrag(engine::PointerEventData& eventData) override;
  void OnDrag(engine::PointerEventData& eventData) override;
};

// The event system's submit (the enter key on a selected control).
class SubmitEventTriggerListener : public engine::Behaviour, public engine::ISubmitHandler {
  ORVAN_TYPE(SubmitEventTriggerListener)
 public:
  SubmitEventDelegate onSubmit;
  static SubmitEventTriggerListener* Get(engine::Node* t) { return GetOrAddListener<SubmitEventTriggerListener>(t); }
  void OnSubmit(engine::BaseEventData& eventData) override;
};

// A click on a view of a render texture goes on to the first object under the (scaled) point, past
// the view itself, whose layer the masks let through.
class RenderTextureEventTriggerListener : public engine::Behaviour, public engine::IPointerClickHandler {
  ORVAN_TYPE(RenderTextureEventTriggerListener)
 public:
  float mScale = 1;
  int mIgnoreLayerMask = 0;
  int mLayerMask = 2147483647;  // every layer but the last
  std::vector<engine::RaycastResult> mResults;

  void SetScale(float scale) { mScale = scale; }
  void SetLayer(int layerMask) { mLayerMask = layerMask; }
  void IgnoreLayer(int layerMask) { mIgnoreLayerMask = layerMask; }
  void OnPointerClick(engine::PointerEventData& eventData) override;
};

}  // namespace OrvanClient
