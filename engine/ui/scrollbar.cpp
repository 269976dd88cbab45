/*
 * Turns a value from 0 to 1 into anchors for a handle inside its parent rect, and turns pointer
 * and move input back into that value. Drags, track presses and the value setters meet in Set,
 * which clamps, redraws and, if asked, notifies. A drag relies on the grip offset stored when it
 * began. Without a handle the value still works, but nothing is drawn or dragged.
 */
#include "engine/ui/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(Scrollbar, Selectable, "Engine.UI.Scrollbar", [](auto& t) {
  t.Field("handleRect", &Scrollbar::handleRect);
  t.Property("direction", &Scrollbar::direction, &Scrollbar::SetDirection);
  t.Property("value", &Scrollbar::value, &Scrollbar::SetValue);
  t.Property("size", &Scrollbar::size, &Scrollbar::SetSize);
  t.Property("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps);
  t.Method("UpdateVisuals", &Scrollbar::UpdateVisuals);
})

namespace {
// NaN and both infinities become 0, since std::clamp would let NaN through.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }
}  // namespace

void Scrollbar::SetHandleRect(RectNode* r) {
  handleRect = Ref<RectNode>(r);
  UpdateVisuals();
}
void Scrollbar::SetDirection(Direction d) {
  direction_ = d;
  UpdateVisuals();
}
void Scrollbar::SetSize(float s) {
  size_ = Clamp01(s);
  UpdateVisuals();
}
void Scrollbar::SetNumberOfSteps(int n) {
  // 0 and 1 both leave the value continuous; 11 steps lie 0.1 apart.
  steps_ = std::clamp(n, 0, 11);
  Set(value_, true);
  UpdateVisuals();
}

float Scrollbar::value() const {
  float v = Clamp01(value_);
  // With 5 steps, 0.3 becomes round(1.2) / 4 = 0.25. value_ itself keeps the unrounded number.
  if (steps_ > 1) v = std::round(v * float(steps_ - 1)) / float(steps_ - 1);
  return v;
}

void Scrollbar::Set(float v, bool notify) {
  float old = value();
  value_ = Clamp01(v);
  // Compares stepped values, so with 5 steps going from 0.3 to 0.35 stores the new number but
  // neither redraws nor notifies.
  if (value() == old) return;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value());
}

void Scrollbar::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

RectNode* Scrollbar::container() const {
  RectNode* h = handleRect.get();
  return h ? dynamic_cast<RectNode*>(h->parent()) : nullptr;
}

void Scrollbar::UpdateVisuals() {
  RectNode* h = handleRect.get();
  if (!h) return;
  const int a = SlideAxis(direction_);
  Vector2 mn{0, 0}, mx{1, 1};
  // The handle travels only the track it does not cover: value 0.25 and size 0.2 give anchors 0.2
  // to 0.4, or 0.6 to 0.8 when reversed.
  float movement = value() * (1 - size_);
  if (SlideReversed(direction_)) {
    AxisSlot(mn, a) = 1 - movement - size_;
    AxisSlot(mx, a) = 1 - movement;
  } else {
    AxisSlot(mn, a) = movement;
    AxisSlot(mx, a) = movement + size_;
  }
  h->SetAnchorMin(mn);
  h->SetAnchorMax(mx);
}

void Scrollbar::UpdateDrag(Vector2 screenPoint, const Camera* cam) {
  RectNode* c = container();
  RectNode* h = handleRect.get();
  if (!c || !h) return;
  Vector2 local;
  if (!RectUtility::ScreenPointToLocalPointInRectangle(*c, screenPoint, cam, local)) return;
  Rect cr = c->rect();
  const int a = SlideAxis(direction_);
  // The handle's lower corner, from the pointer less where on the handle it was taken.
  Rect hr = h->rect();
  Vector2 corner = local - offset_ - Vector2{cr.x, cr.y} - Vector2{hr.width, hr.height} * 0.5f;
  float track = AxisValue(Vector2{cr.width, cr.height}, a) * (1 - size_);
  // A handle that fills the track has nowhere to go, and dividing by zero travel must be avoided.
  if (track <= 0) return;
  // On a 200 unit track with size 0.2 the travel is 160, so a corner at 40 gives 0.25, or 0.75
  // when reversed.
  float v = AxisValue(corner, a) / track;
  SetValue(SlideReversed(direction_) ? 1 - v : v);
}

void Scrollbar::OnPointerDown(PointerEventData& e) {
  Selectable::OnPointerDown(e);
  if (e.button != InputButton::Left || !IsActiveInteractable()) return;
  RectNode* h = handleRect.get();
  const Camera* cam = e.enterEventCamera();
  draggingHandle_ = h && RectUtility::RectangleContainsScreenPoint(*h, e.position, cam);
  if (draggingHandle_ || !h) return;
  // A press on the track pages towards the pointer.
  Vector2 local;
  if (!RectUtility::ScreenPointToLocalPointInRectangle(*h, e.position, cam, local)) return;
  Rect hr = h->rect();
  const int a = SlideAxis(direction_);
  float along = AxisValue(local, a), lo = AxisValue(Vector2{hr.x, hr.y}, a);
  float sign = along < lo ? -1.f : 1.f;
  if (SlideReversed(direction_)) sign = -sign;
  // A zero-size handle would page by nothing, so it moves by 0.1 instead.
  float step = size_ > 0 ? size_ : 0.1f;
  SetValue(value() + sign * step);
}

void Scrollbar::OnBeginDrag(PointerEventData& e) {
  if (e.button != InputButton::Left || !IsActiveInteractable()) return;
  RectNode* h = handleRect.get();
  // With no grip the offset is zero, which centres the handle on the pointer.
  offset_ = h ? HandleGrip(*h, e.pressPosition, e.pressEventCamera()).value_or(Vector2{0, 0}) : Vector2{0, 0};
}

void Scrollbar::OnDrag(PointerEventData& e) {
  if (e.button != InputButton::Left || !IsActiveInteractable()) return;
  UpdateDrag(e.position, e.pressEventCamera());
}

void Scrollbar::OnMove(AxisEventData& e) {
  if (IsActiveInteractable()) StepOnMove(*this, e, direction_, stepSize());
}

}  // namespace engine
