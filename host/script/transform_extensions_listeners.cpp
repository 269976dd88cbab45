// TransformExtensions that attach the pointer listeners' callbacks.
#include "engine/ui/graphic.h"
#include "host/script/transform_extensions.h"
#include "host/ui/no_drawing_ray_cast.h"

namespace OrvanClient {

using engine::Node;

namespace {

// UI pointer events reach only nodes with a graphic: an invisible one stands in where none is.
ClickEventTriggerListener* ClickTarget(Node* t) {
  engine::SceneObject* so = t->sceneObject();
  // The invisible target counts as a graphic itself, so a second call finds it and adds no other.
  if (!so->GetComponent<engine::Graphic>()) so->AddComponent<NoDrawingRayCast>();
  return ClickEventTriggerListener::Get(t);
}

// Looks the listener up without creating one, so the operations built on it do nothing on a node
// that never had a click listener.
ClickEventTriggerListener* ExistingClick(Node* t) { return t->sceneObject()->GetComponent<ClickEventTriggerListener>(); }

}  // namespace

void TransformExtensions::AddClickEventListener(Node* t, EventPosDelegate action) {
  // The assignment replaces the earlier callback, so a node has one click action at a time.
  ClickTarget(t)->onClick = std::move(action);
}
void TransformExtensions::AddDoubleClickEventListener(Node* t, EventVoidDelegate action) {
  ClickTarget(t)->onDoubleClick = std::move(action);
}
void TransformExtensions::AddLongPressEventListener(Node* t, EventIntDelegate action) {
  ClickTarget(t)->onLongPress = std::move(action);
}
void TransformExtensions::AddLongPressEndEventListener(Node* t, EventVoidDelegate action) {
  ClickTarget(t)->onLongPressEnd = std::move(action);
}
void TransformExtensions::AddTouchDownListener(Node* t, EventPosDelegate action) {
  // Goes straight to the listener and adds no invisible target: on a UI node without a graphic the
  // callback is stored, but no pointer reaches it until something else supplies a graphic.
  ClickEventTriggerListener::Get(t)->onTouchDown = std::move(action);
}
void TransformExtensions::AddTouchUpListener(Node* t, EventPosDelegate action) {
  ClickEventTriggerListener::Get(t)->onTouchUp = std::move(action);
}
void TransformExtensions::AddTouchMoveListener(Node* t, EventPosDelegate action) {
  ClickEventTriggerListener::Get(t)->onMove = std::move(action);
}

void TransformExtensions::RemoveClickEventListener(Node* t) {
  // Only the callback goes. The listener and any invisible target stay, so the node can still take
  // the pointer.
  if (auto* l = ExistingClick(t)) l->onClick.Clear();
}
void TransformExtensions::RemoveLongPressEndEventListener(Node* t) {
  if (auto* l = ExistingClick(t)) l->onLongPressEnd.Clear();
}
void TransformExtensions::RemoveLongPressEventListener(Node* t) {
  if (auto* l = ExistingClick(t)) {
    // Stops the repetitions still pending from a press under way, which clearing the callback
    // alone would not do.
    l->ClearLongPressEvent();
    l->onLongPress.Clear();
  }
}
void TransformExtensions::SetObjTouchEnabled(Node* t, bool val) {
  if (auto* l = ExistingClick(t)) l->touchEnable = val;
}

void TransformExtensions::AddDragBeginListener(Node* t, EventPosDelegate action) {
  // Drag callbacks live on a listener component of their own, apart from the click listener.
  DragEventTriggerListener::Get(t)->onDragBegin = std::move(action);
}
void TransformExtensions::AddDragEndListener(Node* t, EventPosDelegate action) {
  DragEventTriggerListener::Get(t)->onDragEnd = std::move(action);
}
void TransformExtensions::AddDragListener(Node* t, EventPosDelegate action) {
  DragEventTriggerListener::Get(t)->onDrag = std::move(action);
}

void TransformExtensions::SetTouchEnabled(Node* t, bool val) {
  engine::SceneObject* so = t->sceneObject();
  // The graphic comes first, and the listeners' touchEnable then stays as it is, so a node
  // switched off through SetObjTouchEnabled is not switched on again here when it has a graphic.
  if (auto* g = so->GetComponent<engine::Graphic>()) {
    g->raycastTarget = val;
  } else if (auto* click = so->GetComponent<ClickEventTriggerListener>()) {
    // Only the first match is changed: with both listeners and no graphic, the drag listener keeps
    // its setting.
    click->touchEnable = val;
  } else if (auto* drag = so->GetComponent<DragEventTriggerListener>()) {
    drag->touchEnable = val;
  }
}

void TransformExtensions::AddSubmitEventListener(Node* t, SubmitEventDelegate action) {
  SubmitEventTriggerListener::Get(t)->onSubmit = std::move(action);
}

}  // namespace OrvanClient
