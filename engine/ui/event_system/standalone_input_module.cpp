/*
 * Routes each input event of a frame to the objects under a pointer or to the selected object.
 * Process first lets the selected object claim the frame's keys, then hands the events in order to
 * ProcessEvent. Pointer events fetch their lasting data by id, and Locate must refresh its
 * position and ray cast before Press, MoveAndDrag or Release read them. That data carries the
 * hover, press, drag and click count from one event to the next, and it is dropped when a touch
 * ends or the module is disabled.
 */
#include "engine/ui/event_system/standalone_input_module.h"

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/event_system/execute_events.h"

namespace engine {

ORVAN_DEFINE_TYPE(StandaloneInputModule, BaseInputModule, "Engine.EventSystems.StandaloneInputModule", [](auto&) {})

namespace {
// Maps the engine's pointer 0 to kMouseId (-1); a touch id such as 2 stays 2.
int DataId(int enginePointer) { return enginePointer == 0 ? StandaloneInputModule::kMouseId : enginePointer; }
}  // namespace

// Looks up without inserting, so asking about an unknown pointer does not make it known.
// ProcessEvent relies on this to ignore moves and releases of touches that are not down.
PointerEventData* StandaloneInputModule::GetPointerData(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : it->second.get();
}

bool StandaloneInputModule::IsPointerOverGameObject(int pointerId) const {
  PointerEventData* d = GetPointerData(pointerId);
  return d && d->pointerEnter;
}

PointerEventData& StandaloneInputModule::Data(int pointerId) {
  // Indexing inserts an empty slot for a new id, which is filled at once; later calls return the
  // same data with its press and hover state.
  auto& slot = pointers_[pointerId];
  if (!slot) {
    slot = std::make_shared<PointerEventData>(eventSystem());
    slot->pointerId = pointerId;
  }
  return *slot;
}

void StandaloneInputModule::Locate(PointerEventData& data, Vector2 position) {
  data.Reset();
  // Must come before position is overwritten: going from (58, 58) to (70, 60) gives a delta of
  // (12, 2), and in the other order it would be zero.
  data.delta = position - data.position;
  data.position = position;
  data.scrollDelta = {};
  data.button = InputButton::Left;
  std::vector<RaycastResult> results;
  if (EventSystem* es = eventSystem()) es->RaycastAll(data, results);
  data.pointerCurrentRaycast = FindFirstRaycast(results);
}

// Only clears the selection and never makes one. A press on a child of the selected handler keeps
// it, while a press on another selectable object leaves nothing selected until a handler selects
// it.
void StandaloneInputModule::DeselectIfSelectionChanged(SceneObject* currentOverGo, BaseEventData& data) {
  EventSystem* es = eventSystem();
  if (!es) return;
  // Pressing anything that is not (inside) a selectable handler clears the selection.
  SceneObject* selectable = ExecuteEvents::GetEventHandler<ISelectHandler>(currentOverGo);
  if (selectable != es->currentSelectedGameObject()) es->SetSelectedGameObject(nullptr, &data);
}

void StandaloneInputModule::Press(PointerEventData& data) {
  SceneObject* over = data.pointerCurrentRaycast.sceneObject.get();
  data.eligibleForClick = true;
  data.delta = {};
  data.dragging = false;
  data.useDragThreshold = true;
  data.pressPosition = data.position;
  data.pointerPressRaycast = data.pointerCurrentRaycast;
  DeselectIfSelectionChanged(over, data);
  if (data.pointerEnter.get() != over) HandlePointerExitAndEnter(data, over);

  SceneObject* pressed = ExecuteEvents::ExecuteHierarchy(over, data, ExecuteEvents::pointerDownHandler);
  // No down handler: the click handler still takes the press, so that it can be clicked.
  if (!pressed) pressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
  float now = static_cast<float>(Time::unscaledTime());
  // The test for null keeps two presses on empty screen from counting as a double press. Time runs
  // from the previous press: presses at 1.0, 1.2 and 1.6 s on one object count 1, 2 and then 1
  // again, as 0.4 s is too long.
  if (pressed && pressed == data.lastPress.get() && now - data.clickTime < kMultiClickTime)
    ++data.clickCount;
  else
    data.clickCount = 1;
  data.SetPointerPress(pressed);
  data.rawPointerPress = over;
  // Written after the comparison above, which needs the time of the previous press.
  data.clickTime = now;

  // Searched from the object hit and not from the one pressed, so a list can take the drag of a
  // button inside it. No drag starts here; MoveAndDrag decides that later.
  data.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
  if (data.pointerDrag) ExecuteEvents::Execute(data.pointerDrag.get(), data, ExecuteEvents::initializePotentialDrag);
}

// Ends a press in a fixed order: up, click, drop, end drag. With click false, the click and the
// drop are left out, but the up and the end of a running drag are still sent, so handlers can
// finish what they began.
void StandaloneInputModule::Release(PointerEventData& data, bool click) {
  SceneObject* over = data.pointerCurrentRaycast.sceneObject.get();
  ExecuteEvents::Execute(data.pointerPress.get(), data, ExecuteEvents::pointerUpHandler);
  SceneObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
  // MoveAndDrag clears both pointerPress and eligibleForClick when another object takes the drag,
  // so such a release gives no click.
  if (click && data.pointerPress && data.pointerPress.get() == clickHandler && data.eligibleForClick)
    ExecuteEvents::Execute(data.pointerPress.get(), data, ExecuteEvents::pointerClickHandler);
  if (click && data.pointerDrag && data.dragging) ExecuteEvents::ExecuteHierarchy(over, data, ExecuteEvents::dropHandler);
  data.eligibleForClick = false;
  data.SetPointerPress(nullptr);
  data.rawPointerPress.reset();
  // Sent before dragging and pointerDrag are reset, because both are needed to find the receiver.
  if (data.pointerDrag && data.dragging) ExecuteEvents::Execute(data.pointerDrag.get(), data, ExecuteEvents::endDragHandler);
  data.dragging = false;
  data.pointerDrag.reset();
}

bool StandaloneInputModule::ShouldStartDrag(Vector2 press, Vector2 now, float threshold, bool useThreshold) {
  if (!useThreshold) return true;
  Vector2 d = press - now;
  // Compares squares to avoid a square root, and the threshold itself counts as reached: from (50,
  // 50) to (56, 58) is 36 + 64 = 100, which starts a drag at threshold 10.
  return d.x * d.x + d.y * d.y >= threshold * threshold;
}

void StandaloneInputModule::MoveAndDrag(PointerEventData& data) {
  HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.sceneObject.get());
  // Hover is already up to date at this point; only dragging needs both movement and a drag
  // target.
  if (!data.IsPointerMoving() || !data.pointerDrag) return;
  EventSystem* es = eventSystem();
  float threshold = es ? static_cast<float>(es->pixelDragThreshold) : 10.0f;
  // Measured from where the press began, not from the last event, so many small moves add up to a
  // drag. Once dragging is set, moving back inside the threshold does not stop it.
  if (!data.dragging && ShouldStartDrag(data.pressPosition, data.position, threshold, data.useDragThreshold)) {
    ExecuteEvents::Execute(data.pointerDrag.get(), data, ExecuteEvents::beginDragHandler);
    data.dragging = true;
  }
  if (!data.dragging) return;
  // Another object took the drag (a scroll view around a button): the press is over.
  if (data.pointerPress && data.pointerPress != data.pointerDrag) {
    ExecuteEvents::Execute(data.pointerPress.get(), data, ExecuteEvents::pointerUpHandler);
    data.eligibleForClick = false;
    data.SetPointerPress(nullptr);
    data.rawPointerPress.reset();
  }
  ExecuteEvents::Execute(data.pointerDrag.get(), data, ExecuteEvents::dragHandler);
}

// Runs in every Process, even without a key event, and returns whether the handler used the event.
// With nothing selected it returns false.
bool StandaloneInputModule::SendUpdateEventToSelectedObject() {
  EventSystem* es = eventSystem();
  SceneObject* selected = es ? es->currentSelectedGameObject() : nullptr;
  if (!selected) return false;
  BaseEventData& data = GetBaseEventData();
  ExecuteEvents::Execute(selected, data, ExecuteEvents::updateSelectedHandler);
  return data.used();
}

void StandaloneInputModule::SendKey(const std::string& key, bool repeat) {
  EventSystem* es = eventSystem();
  // selectedUsedKeys_ is set in Process, so a caller that feeds ProcessEvent directly gets the
  // answer of the last Process, or false before the first.
  if (!es || !es->sendNavigationEvents || selectedUsedKeys_) return;
  SceneObject* selected = es->currentSelectedGameObject();
  if (!selected) return;
  // Holding the key down submits once. A repeat falls through to the last branch, where it is no
  // arrow and is dropped, while repeated arrows go on sending moves.
  if (!repeat && (key == "return" || key == "keypad enter" || key == "enter")) {
    ExecuteEvents::Execute(selected, GetBaseEventData(), ExecuteEvents::submitHandler);
  } else if (!repeat && key == "escape") {
    ExecuteEvents::Execute(selected, GetBaseEventData(), ExecuteEvents::cancelHandler);
  } else {
    float x = key == "left" ? -1.f : key == "right" ? 1.f : 0.f;
    float y = key == "down" ? -1.f : key == "up" ? 1.f : 0.f;
    if (x == 0 && y == 0) return;
    AxisEventData& axis = GetAxisEventData(x, y, 0.6f);
    ExecuteEvents::Execute(selected, axis, ExecuteEvents::moveHandler);
  }
}

void StandaloneInputModule::ProcessEvent(const InputEvent& e) {
  switch (e.type) {
    case InputEventType::PointerDown: {
      PointerEventData& d = Data(DataId(e.pointerId));
      Locate(d, {e.x, e.y});
      // Locate has already run, so the handlers of the old press see the new position.
      if (d.pointerPress || d.dragging) Release(d, false);  // a press whose release never came
      Press(d);
      break;
    }
    case InputEventType::PointerMove: {
      int id = DataId(e.pointerId);
      // A touch that is not down is not anywhere; the mouse hovers without a press.
      if (id != kMouseId && !GetPointerData(id)) break;
      PointerEventData& d = Data(id);
      Locate(d, {e.x, e.y});
      MoveAndDrag(d);
      break;
    }
    case InputEventType::PointerUp: {
      int id = DataId(e.pointerId);
      PointerEventData* known = GetPointerData(id);
      if (!known) break;
      Locate(*known, {e.x, e.y});
      // A release may arrive at a place no move reported; this updates hover and drag there before
      // the press ends.
      if (known->IsPointerMoving()) MoveAndDrag(*known);
      Release(*known, true);
      if (id != kMouseId) {
        HandlePointerExitAndEnter(*known, nullptr);
        pointers_.erase(id);
      } else if (known->pointerCurrentRaycast.sceneObject.get() != known->pointerEnter.get()) {
        HandlePointerExitAndEnter(*known, known->pointerCurrentRaycast.sceneObject.get());
      }
      break;
    }
    case InputEventType::Scroll: {
      PointerEventData& d = Data(kMouseId);
      Locate(d, {e.x, e.y});
      d.scrollDelta = {e.scrollX, e.scrollY};
      HandlePointerExitAndEnter(d, d.pointerCurrentRaycast.sceneObject.get());
      ExecuteEvents::ExecuteHierarchy(d.pointerCurrentRaycast.sceneObject.get(), d, ExecuteEvents::scrollHandler);
      break;
    }
    case InputEventType::KeyDown: {
      // Inserting fails when the key is already held, which marks this event as a repeat.
      bool repeat = !heldKeys_.insert(e.key).second;
      SendKey(e.key, repeat);
      break;
    }
    case InputEventType::KeyUp:
      heldKeys_.erase(e.key);
      break;
    case InputEventType::Focus:
      if (!e.focused) {
        // A key let go while the window lacks focus may send no key up; if it stayed in the set,
        // its next press would pass for a repeat.
        heldKeys_.clear();
        std::vector<int> touches;
        for (auto& [id, d] : pointers_) {
          if (d->pointerPress || d->dragging) Release(*d, false);
          // Collected first and erased after the loop, since erasing the current entry would
          // invalidate the iterator. The mouse entry stays, along with its hover.
          if (id != kMouseId) touches.push_back(id);
        }
        for (int id : touches) {
          if (PointerEventData* d = GetPointerData(id)) HandlePointerExitAndEnter(*d, nullptr);
          pointers_.erase(id);
        }
      }
      break;
    case InputEventType::Text:
    case InputEventType::Resize:
      break;
  }
}

void StandaloneInputModule::Process() {
  // The selected object reads the frame's keys and text first (an input field types them).
  selectedUsedKeys_ = SendUpdateEventToSelectedObject();
  // A copy: a handler may push input (a tool replaying events) while the frame's list is read.
  std::vector<InputEvent> events = Input::frameEvents();
  for (const InputEvent& e : events) {
    // A handler may disable the module partway through the frame. Going on would build up new
    // pointer state after OnDisable has cleared it.
    if (!isActiveAndEnabled()) break;
    ProcessEvent(e);
  }
}

void StandaloneInputModule::OnDisable() {
  // Let go of what the pointers pressed and hovered, so that nothing stays pressed.
  for (auto& [id, d] : pointers_) {
    if (d->pointerPress || d->dragging) Release(*d, false);
    // Unlike a loss of focus, this ends the mouse's hover too, and it must happen before the data
    // that remembers the hovered object is cleared.
    HandlePointerExitAndEnter(*d, nullptr);
  }
  pointers_.clear();
  heldKeys_.clear();
  BaseInputModule::OnDisable();
}

}  // namespace engine
