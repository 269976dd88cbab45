/*
 * Turns pointer, move, drag and submit events into calls of script callbacks. Most handlers pass
 * an event straight on if touchEnable is set and the callback is filled. Where a double-click
 * callback exists, a single click is held back on a timer until no second click can pair with it.
 * Long presses run on a repeating timer that pointer down starts and pointer up stops, with a
 * counter shared between the two. The render-texture listener instead casts a new ray from a
 * scaled point and hands the click to another object.
 */
#include "host/ui/pointer_listeners.h"

#include "engine/core/time.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/event_system/execute_events.h"

namespace OrvanClient {

// The timers name their steps by string, so these names must stay equal to those passed to Invoke,
// InvokeRepeating and CancelInvoke.
ORVAN_DEFINE_TYPE(ClickEventTriggerListener, engine::Behaviour, "ClickEventTriggerListener", [](auto& t) {
  t.Method("InvokeClick", &ClickEventTriggerListener::InvokeClick)
      .Method("InvokeLongPress", &ClickEventTriggerListener::InvokeLongPress)
      .Method("LongPressEnd", &ClickEventTriggerListener::LongPressEnd);
})
ORVAN_DEFINE_TYPE(EventTriggerListener, engine::Behaviour, "EventTriggerListener",
                  [](auto& t) { t.Method("InvokeClick", &EventTriggerListener::InvokeClick); })
ORVAN_DEFINE_TYPE(DragEventTriggerListener, engine::Behaviour, "DragEventTriggerListener", [](auto&) {})
ORVAN_DEFINE_TYPE(SubmitEventTriggerListener, engine::Behaviour, "SubmitEventTriggerListener", [](auto&) {})
ORVAN_DEFINE_TYPE(RenderTextureEventTriggerListener, engine::Behaviour,
                  "OrvanClient.RenderTextureEventTriggerListener", [](auto&) {})

namespace {
float Now() { return static_cast<float>(engine::Time::time()); }

// lastClickTime 0 means no single click is waiting for its pair (none yet, or the last pair ended
// in a double click): in the first 0.2 s of game time "now - 0" alone would pass for a pair.
bool SecondOfAPair(float lastClickTime, float now, float interval) {
  // With an interval of 0.2, clicks at 1.0 and 1.15 are a pair; a gap as long as the interval is
  // not.
  return lastClickTime > 0 && now - lastClickTime < interval;
}
}  // namespace

// ---- ClickEventTriggerListener ----

void ClickEventTriggerListener::SetPointerEventData(float x, float y) {
  // The made-up event goes through OnPointerClick itself, so touchEnable applies and it can be
  // half of a double click.
  engine::PointerEventData e(engine::EventSystem::current());
  e.position = {x, y};
  OnPointerClick(e);
}

// The counter is left alone, so if the press had already repeated, the pointer up still reports
// its end.
void ClickEventTriggerListener::ClearLongPressEvent() { CancelInvoke("InvokeLongPress"); }

void ClickEventTriggerListener::OnPointerDown(engine::PointerEventData& e) {
  if (touchEnable && onTouchDown) onTouchDown(e.position.x, e.position.y);
  // Long presses count whatever touchEnable says.
  if (onLongPress) InvokeRepeating("InvokeLongPress", LongPressDelayTime, LongPressInvokeRepeatTime);
  lastPointerDownTime = Now();
}

// By default the first call comes 0.3 s after the press and the next ones 0.1 s apart, so a press
// held for 0.55 s reports 1, 2 and 3.
void ClickEventTriggerListener::InvokeLongPress() {
  if (!onLongPress) return;
  ++longPressCounter;
  onLongPress(longPressCounter);
}

void ClickEventTriggerListener::OnPointerUp(engine::PointerEventData& e) {
  if (touchEnable && onTouchUp) onTouchUp(e.position.x, e.position.y);
  if (onLongPress) CancelInvoke("InvokeLongPress");
  LongPressEnd();
}

// A counter of 0 means the press was too short to repeat, and then no end is reported. The reset
// lets the next press count from 1 again.
void ClickEventTriggerListener::LongPressEnd() {
  if (onLongPressEnd && longPressCounter > 0) onLongPressEnd();
  if (longPressCounter > 0) longPressCounter = 0;
}

void ClickEventTriggerListener::OnPointerClick(engine::PointerEventData& e) {
  if (!touchEnable) return;
  const float now = Now();
  // The release of a held press also arrives as a click. With a delay of 0.3, letting go after 0.5
  // s is dropped here and after 0.2 s it counts; without a long-press callback, a slow press is
  // still a click.
  if (onLongPress && now - lastPointerDownTime > LongPressDelayTime) return;  // that was a long press
  if (onDoubleClick) {
    if (SecondOfAPair(lastClickTime, now, DoubleClickInterval)) {
      onDoubleClick();
      CancelInvoke("InvokeClick");
      // Forgetting the pair makes a third quick click start anew: of clicks at 1.0, 1.1 and 1.15,
      // the second is the double click and the third a single one, reported at 1.35.
      lastClickTime = 0;
    } else {
      lastClickTime = now;
      if (onClick) {
        // The position is copied because the delayed step is called without the event.
        mCacheEventData = e.position;
        Invoke("InvokeClick", DoubleClickInterval);
      }
    }
    return;
  }
  if (onClick) onClick(e.position.x, e.position.y);
}

void ClickEventTriggerListener::InvokeClick() {
  // The callback of the moment: one cleared meanwhile is not called.
  if (onClick && mCacheEventData) onClick(mCacheEventData->x, mCacheEventData->y);
}

void ClickEventTriggerListener::OnMove(engine::AxisEventData& e) {
  if (touchEnable && onMove) onMove(e.moveVector.x, e.moveVector.y);
}

void ClickEventTriggerListener::OnDisable() {
  // A listener switched off in the middle of a press never hears its pointer up: the repetition
  // would go on for ever and the next press would count on from it. No callback from here, as
  // this also runs while the object is torn down.
  CancelInvoke("InvokeLongPress");
  longPressCounter = 0;
}

// With the callbacks empty and touchEnable off, a handler called after this does nothing.
void ClickEventTriggerListener::OnDestroy() {
  mCacheEventData.reset();
  touchEnable = false;
  onClick.Clear();
  onDoubleClick.Clear();
  onTouchDown.Clear();
  onTouchUp.Clear();
  onMove.Clear();
  onLongPress.Clear();
  onLongPressEnd.Clear();
}

// ---- EventTriggerListener ----

void EventTriggerListener::OnPointerClick(engine::PointerEventData&) {
  // The pairing is the one in ClickEventTriggerListener, but there is no long press to rule out
  // and no position to keep for the delayed click.
  if (!touchEnable) return;
  const float now = Now();
  if (onDoubleClick) {
    if (SecondOfAPair(lastClickTime, now, DoubleClickInterval)) {
      onDoubleClick();
      CancelInvoke("InvokeClick");
      lastClickTime = 0;
    } else {
      lastClickTime = now;
      if (onClick) Invoke("InvokeClick", DoubleClickInterval);
    }
    return;
  }
  if (onClick) onClick();
}

void EventTriggerListener::InvokeClick() {
  if (onClick) onClick();
}

namespace {
// Shared by the listeners below, for screen positions and move vectors alike.
void At(bool enabled, const EventPosDelegate& cb, engine::Vector2 p) {
  if (enabled && cb) cb(p.x, p.y);
}
}  // namespace

void EventTriggerListener::OnPointerDown(engine::PointerEventData& e) { At(touchEnable, onTouchDown, e.position); }
void EventTriggerListener::OnPointerUp(engine::PointerEventData& e) { At(touchEnable, onTouchUp, e.position); }
void EventTriggerListener::OnMove(engine::AxisEventData& e) { At(touchEnable, onMove, e.moveVector); }
void EventTriggerListener::OnBeginDrag(engine::PointerEventData& e) { At(touchEnable, onDragBegin, e.position); }
void EventTriggerListener::OnEndDrag(engine::PointerEventData& e) { At(touchEnable, onDragEnd, e.position); }
void EventTriggerListener::OnDrag(engine::PointerEventData& e) { At(touchEnable, onDrag, e.position); }

// ---- DragEventTriggerListener, SubmitEventTriggerListener ----

void DragEventTriggerListener::OnBeginDrag(engine::PointerEventData& e) { At(touchEnable, onDragBegin, e.position); }
void DragEventTriggerListener::OnEndDrag(engine::PointerEventData& e) { At(touchEnable, onDragEnd, e.position); }
void DragEventTriggerListener::OnDrag(engine::PointerEventData& e) { At(touchEnable, onDrag, e.position); }

void SubmitEventTriggerListener::OnSubmit(engine::BaseEventData&) {
  if (onSubmit) onSubmit();
}

// ---- RenderTextureEventTriggerListener ----

void RenderTextureEventTriggerListener::OnPointerClick(engine::PointerEventData& e) {
  mResults.clear();
  // With a scale of 0.5, a click at (800, 600) looks for objects at (400, 300).
  e.position = {e.position.x * mScale, e.position.y * mScale};  // the event keeps the scaled point
  engine::EventSystem* system = engine::EventSystem::current();
  if (!system) return;
  system->RaycastAll(e, mResults);
  engine::SceneObject* view = e.pointerCurrentRaycast.sceneObject.get();
  for (const engine::RaycastResult& hit : mResults) {
    engine::SceneObject* so = hit.sceneObject.get();
    // The view is passed over because it lies under the pointer itself; sending the click back to
    // it could call this handler again without end.
    if (!so || so == view) continue;
    // Layer 5 gives bit 32. The bit must be in mLayerMask and absent from mIgnoreLayerMask, so the
    // ignore mask wins when both hold it.
    const int bit = 1 << so->layer;
    if ((bit & mLayerMask) == 0 || (bit & mIgnoreLayerMask) != 0) continue;
    engine::ExecuteEvents::Execute(so, e, engine::ExecuteEvents::pointerClickHandler);
    // The first hit that passes the masks ends the search, whether or not it handled the click.
    break;
  }
}

}  // namespace OrvanClient
