/*
 * Keeps a bounded value and mirrors it in the anchors of a fill and a handle. Every later change
 * of the value goes through Set, which clamps it, lays out the visuals and then calls the
 * listeners if asked; OnEnable alone writes it directly. Pointer input becomes a fraction of the
 * handle's or fill's parent area and enters through SetNormalizedValue, while arrow keys step the
 * value through SetValue.
 */
#include "engine/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/event_system/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(Slider, Selectable, "Engine.UI.Slider", [](auto& t) {
  t.Field("fillRect", &Slider::fillRect);
  t.Field("handleRect", &Slider::handleRect);
  t.Property("direction", &Slider::direction, &Slider::SetDirection);
  t.Property("minValue", &Slider::minValue, &Slider::SetMinValue);
  t.Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue);
  t.Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers);
  t.Property("value", &Slider::value, &Slider::SetValue);
  t.Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue);
  t.Method("UpdateVisuals", &Slider::UpdateVisuals);
})

namespace {
float Clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
}  // namespace

void Slider::SetFillRect(RectNode* r) {
  fillRect = Ref<RectNode>(r);
  UpdateVisuals();
}
void Slider::SetHandleRect(RectNode* r) {
  handleRect = Ref<RectNode>(r);
  UpdateVisuals();
}

void Slider::SetDirection(Direction d) {
  direction_ = d;
  UpdateVisuals();
}
void Slider::SetMinValue(float v) {
  minValue_ = v;
  // The old value may lie outside the new limit, so it is clamped again and listeners hear it if
  // it moves. UpdateVisuals still runs afterwards, because the same value now sits at another
  // fraction of the range.
  Set(value_, true);
  UpdateVisuals();
}
void Slider::SetMaxValue(float v) {
  maxValue_ = v;
  Set(value_, true);
  UpdateVisuals();
}
void Slider::SetWholeNumbers(bool on) {
  wholeNumbers_ = on;
  Set(value_, true);
  UpdateVisuals();
}

float Slider::ClampValue(float v) const {
  // Limits given the wrong way round still bound the value.
  float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
  // NaN and both infinities become the lower limit, so they never reach the anchors.
  float c = std::isfinite(v) ? std::clamp(v, lo, hi) : lo;
  return wholeNumbers_ ? std::round(c) : c;
}

float Slider::value() const { return wholeNumbers_ ? std::round(value_) : value_; }

float Slider::normalizedValue() const {
  if (Approximately(minValue_, maxValue_)) return 0;
  // The signed range keeps 0 at minValue even with swapped limits: from 10 to 0, a value of 7.5
  // gives -2.5 / -10 = 0.25.
  return Clamp01((value() - minValue_) / (maxValue_ - minValue_));
}

void Slider::SetNormalizedValue(float v) {
  SetValue(minValue_ + (maxValue_ - minValue_) * Clamp01(v));
}

void Slider::Set(float v, bool notify) {
  float n = ClampValue(v);
  if (value_ == n) return;
  value_ = n;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(n);
}

void Slider::OnEnable() {
  Selectable::OnEnable();
  // Written directly rather than through Set, so enabling the slider corrects the value without
  // calling listeners.
  value_ = ClampValue(value_);
  UpdateVisuals();
}

void Slider::UpdateVisuals() {
  const int a = SlideAxis(direction_);
  const bool reverse = SlideReversed(direction_);
  const float nv = normalizedValue();
  if (RectNode* fill = fillRect.get()) {
    Vector2 mn{0, 0}, mx{1, 1};
    Image* img = fill->sceneObject()->GetComponent<Image>();
    // A Filled image shows the fraction by its fill amount, so its anchors stay at the whole area;
    // other fills are stretched. At 0.3 a reversed fill spans 0.7 to 1, a forward one 0 to 0.3.
    if (img && img->type() == Image::Type::Filled) {
      img->SetFillAmount(nv);
    } else if (reverse) {
      AxisSlot(mn, a) = 1 - nv;
    } else {
      AxisSlot(mx, a) = nv;
    }
    fill->SetAnchorMin(mn);
    fill->SetAnchorMax(mx);
  }
  if (RectNode* handle = handleRect.get()) {
    Vector2 mn{0, 0}, mx{1, 1};
    AxisSlot(mn, a) = AxisSlot(mx, a) = reverse ? 1 - nv : nv;
    handle->SetAnchorMin(mn);
    handle->SetAnchorMax(mx);
  }
}

void Slider::UpdateDrag(Vector2 screenPoint, const Camera* cam) {
  // The pointer's place along the area the handle (else the fill) moves in.
  RectNode* area = nullptr;
  if (RectNode* h = handleRect.get()) area = dynamic_cast<RectNode*>(h->parent());
  if (!area)
    if (RectNode* f = fillRect.get()) area = dynamic_cast<RectNode*>(f->parent());
  if (!area) return;
  Rect r = area->rect();
  const int a = SlideAxis(direction_);
  float length = a == 0 ? r.width : r.height;
  if (length <= 0) return;
  Vector2 local;
  if (!RectUtility::ScreenPointToLocalPointInRectangle(*area, screenPoint, cam, local)) return;
  // Measures from the area's lower left corner and takes off the grip. On a 200 wide area, a
  // pointer at 50 with a grip of 10 gives 40 / 200 = 0.2, or 0.8 when reversed.
  local = local - Vector2{r.x, r.y} - offset_;
  float v = Clamp01(AxisValue(local, a) / length);
  SetNormalizedValue(SlideReversed(direction_) ? 1 - v : v);
}

void Slider::OnPointerDown(PointerEventData& e) {
  if (e.button != InputButton::Left || !IsActiveInteractable()) return;
  Selectable::OnPointerDown(e);
  // Cleared on each press, so a grip from an earlier drag does not shift a press beside the
  // handle.
  offset_ = {0, 0};
  RectNode* h = handleRect.get();
  if (auto grip = h ? HandleGrip(*h, e.position, e.enterEventCamera()) : std::nullopt) {
    offset_ = *grip;  // taken by the handle: it keeps its place under the pointer
    return;
  }
  UpdateDrag(e.position, e.pressEventCamera());
}

void Slider::OnDrag(PointerEventData& e) {
  if (e.button != InputButton::Left || !IsActiveInteractable()) return;
  UpdateDrag(e.position, e.pressEventCamera());
}

// A press past a limit leaves the value alone but still uses the event. With swapped limits the
// step is negative, so the arrows keep moving the same way on screen.
void Slider::OnMove(AxisEventData& e) {
  if (IsActiveInteractable()) StepOnMove(*this, e, direction_, stepSize());
}

}  // namespace engine
