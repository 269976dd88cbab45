/*
 * Slides a content rectangle behind a view rectangle by dragging, wheel, inertia and scrollbars,
 * and reports where it stands as a fraction per axis. Drag and wheel input move the content at
 * once; Step, run from LateUpdate, then springs it back or lets it glide, measures the drag's
 * velocity, tells the listeners and sets the scrollbars. CalculateOffset works from the stored
 * view and content bounds, so UpdateBounds has to run after anything moved and before it is asked.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/ui/layout/layout_rebuilder.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/scrollbar.h"

namespace engine {

ORVAN_DEFINE_TYPE(ScrollRect, Behaviour, "Engine.UI.ScrollRect", [](auto& t) {
  t.Field("content", &ScrollRect::content);
  t.Field("viewport", &ScrollRect::viewport);
  t.Field("horizontal", &ScrollRect::horizontal);
  t.Field("vertical", &ScrollRect::vertical);
  t.Field("movementType", &ScrollRect::movementType);
  t.Field("elasticity", &ScrollRect::elasticity);
  t.Field("inertia", &ScrollRect::inertia);
  t.Field("decelerationRate", &ScrollRect::decelerationRate);
  t.Field("scrollSensitivity", &ScrollRect::scrollSensitivity);
  t.Field("horizontalScrollbar", &ScrollRect::horizontalScrollbar);
  t.Field("verticalScrollbar", &ScrollRect::verticalScrollbar);
  // Registered through accessors rather than as fields, because setting a normalized position has
  // to move the content.
  t.Property("velocity", &ScrollRect::velocity, &ScrollRect::SetVelocity);
  t.Property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::SetNormalizedPosition);
  t.Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
             &ScrollRect::SetHorizontalNormalizedPosition);
  t.Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
             &ScrollRect::SetVerticalNormalizedPosition);
  t.Method("StopMovement", &ScrollRect::StopMovement);
})

int ScrollRectEvent::AddListener(std::function<void(Vector2)> fn) {
  // Ids come from a running counter, so removing one listener leaves the ids of the others valid.
  int id = next_++;
  listeners_[id] = std::move(fn);
  return id;
}
void ScrollRectEvent::RemoveListener(int id) { listeners_.erase(id); }
void ScrollRectEvent::RemoveAllListeners() { listeners_.clear(); }
// Since it walks a copy, a listener removed by an earlier one during this call still runs once.
// One that throws a std::exception is logged and the rest are still called.
void ScrollRectEvent::Invoke(Vector2 v) {
  auto copy = listeners_;  // a listener may add or remove listeners
  for (auto& [id, fn] : copy) {
    try {
      fn(v);
    } catch (const std::exception& ex) {
      Log::Error(std::string("scroll rect listener failed: ") + ex.what());
    }
  }
}

namespace {

// The pull of a drag past an edge: it grows ever slower towards the view's size.
float RubberDelta(float overStretching, float viewSize) {
  // A view without extent has no scale for the pull and would divide by zero.
  if (viewSize <= 0) return 0;
  // The result approaches viewSize but never reaches it. Pulled 100 past the edge of a 200 wide
  // view: (1 - 1 / 1.275) * 200, about 43. The sign follows the pull.
  return (1 - 1 / (std::abs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

// A critically damped spring towards `target` over about `smoothTime` seconds.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  // Keeps a smooth time of zero from dividing by zero.
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2 / smoothTime;
  float x = omega * dt;
  // Approximates exp(-x); it stays between 0 and 1 for any positive step, so a long frame can't
  // make the spring blow up.
  float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float out = target + (change + temp) * decay;
  if ((target - current > 0) == (out > target)) {  // overshot: stop on the target
    out = target;
    velocity = dt > 0 ? (out - target) / dt : 0;
  }
  return out;
}

}  // namespace

// Without a viewport of its own the object's rectangle is the view. Callers check for null, as the
// object may have no rect node either.
RectNode* ScrollRect::viewRect() const {
  if (RectNode* v = viewport.get()) return v;
  return RectNodeOf(this);
}

// Both boxes are in the view's space. The content's corners go through world space, so a scaled or
// turned content is covered by the box around its four corners.
void ScrollRect::ComputeBounds(RectBounds& view, RectBounds& contentBox) const {
  RectNode* vr = viewRect();
  RectNode* c = content.get();
  if (!vr) {
    view = contentBox = {};
    return;
  }
  Rect r = vr->rect();
  view = {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
  if (!c) {
    contentBox = {};
    return;
  }
  // Starts inside out, so the first corner sets both ends.
  Vector2 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vector2 hi{-lo.x, -lo.y};
  for (Vector3 w : c->GetWorldCorners()) {
    Vector3 p = vr->InverseTransformPoint(w);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  // A content smaller than the view behaves as if it filled the view, growing about its pivot.
  Vector2 size = hi - lo, center = (lo + hi) * 0.5f;
  Vector2 excess = view.size() - size;
  Vector2 pivot = c->pivot();
  for (int axis = 0; axis < 2; ++axis) {
    if (AxisValue(excess, axis) > 0) {
      // The pivot decides which side gets the excess. View -50 to 50, content -10 to 50 with pivot
      // 1: the excess is 40, the centre moves from 20 to 0 and the box becomes -50 to 50. The top
      // stays and the room is added below.
      AxisSlot(center, axis) -= AxisValue(excess, axis) * (AxisValue(pivot, axis) - 0.5f);
      AxisSlot(size, axis) = AxisValue(view.size(), axis);
    }
  }
  contentBox = {center - size * 0.5f, center + size * 0.5f};
}

// Gives the correction that would close the gap between content and view after the content moved
// by `delta`; zero when there is none. View 0 to 100 and content 5 to 205 after the move leave 5
// open at the left, so x is -5. Gaps under 0.001 count as rounding, and an axis that doesn't
// scroll gives 0.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  Vector2 lo = contentBounds_.min, hi = contentBounds_.max;
  if (horizontal) {
    lo.x += delta.x;
    hi.x += delta.x;
    float maxOffset = viewBounds_.max.x - hi.x, minOffset = viewBounds_.min.x - lo.x;
    if (minOffset < -0.001f)
      offset.x = minOffset;
    else if (maxOffset > 0.001f)
      offset.x = maxOffset;
  }
  if (vertical) {
    lo.y += delta.y;
    hi.y += delta.y;
    float maxOffset = viewBounds_.max.y - hi.y, minOffset = viewBounds_.min.y - lo.y;
    if (maxOffset > 0.001f)
      offset.y = maxOffset;
    else if (minOffset < -0.001f)
      offset.y = minOffset;
  }
  return offset;
}

// An axis that doesn't scroll keeps its present value, whatever the caller asks. The bounds are
// refreshed after the move so that the next CalculateOffset sees the new place.
void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
  RectNode* c = content.get();
  if (!c) return;
  Vector2 now = c->anchoredPosition();
  if (!horizontal) p.x = now.x;
  if (!vertical) p.y = now.y;
  if (p == now) return;
  c->SetAnchoredPosition(p);
  UpdateBounds();
}

// Does nothing during a rebuild, which keeps a read made from inside one from starting another.
void ScrollRect::EnsureLayoutHasRebuilt() const {
  // Bounds read before this frame's canvas rebuild must see the content's new layout.
  if (!LayoutRebuilder::isRebuilding() && !LayoutRebuilder::MarkedRoots().empty()) LayoutRebuilder::RebuildMarked();
}

// 0 when the lower or left edges of content and view meet, 1 when the upper or right ones do. View
// -50 to 50 and content -150 to 50 hide 100, so (-50 + 150) / 100 = 1. It measures into local
// boxes and leaves the stored bounds as they are.
float ScrollRect::NormalizedPositionOnAxis(int axis) const {
  EnsureLayoutHasRebuilt();
  RectBounds view, box;
  ComputeBounds(view, box);
  float hidden = AxisValue(box.size(), axis) - AxisValue(view.size(), axis);
  float viewMin = AxisValue(view.min, axis), boxMin = AxisValue(box.min, axis);
  // With nothing hidden there is no fraction to divide by, so the answer is one end or the other.
  if (hidden <= 0.0001f) return viewMin > boxMin ? 1.0f : 0.0f;
  return (viewMin - boxMin) / hidden;
}

void ScrollRect::SetNormalizedPosition(Vector2 v) {
  SetNormalizedPositionOnAxis(v.x, 0);
  SetNormalizedPositionOnAxis(v.y, 1);
}

// The inverse of NormalizedPositionOnAxis: it finds where the content's lower edge must be and
// moves it there. With 100 hidden, a view from -50 and value 0.25, that edge belongs at -75. The
// value is not clamped, so one outside 0 to 1 puts the content past an edge.
void ScrollRect::SetNormalizedPositionOnAxis(float value, int axis) {
  RectNode* c = content.get();
  if (!c) return;
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  float hidden = AxisValue(contentBounds_.size(), axis) - AxisValue(viewBounds_.size(), axis);
  float wantMin = AxisValue(viewBounds_.min, axis) - value * hidden;
  // The bounds are in the viewport's space; the content moves in its parent's. Convert the move
  // through world space so that a scaled or unparented content moves by the right amount.
  RectNode* vr = viewRect();
  float d = wantMin - AxisValue(contentBounds_.min, axis);
  // The difference of two transformed points leaves the view's own position out and keeps only the
  // move.
  Vector3 moveWorld = vr->TransformPoint({axis == 0 ? d : 0, axis == 1 ? d : 0, 0}) - vr->TransformPoint({0, 0, 0});
  // InverseTransformPoint takes a point, so the move is added to the parent's position, which maps
  // to the local origin; what comes back is the move alone.
  Vector3 moveLocal = c->parent() ? c->parent()->InverseTransformPoint(c->parent()->position() + moveWorld) : moveWorld;
  float move = AxisValue(moveLocal, axis);
  // Returns before the velocity is touched, so asking for the place the content already has
  // doesn't stop a glide.
  if (std::abs(move) <= 0.01f) return;
  Vector2 p = c->anchoredPosition();
  AxisSlot(p, axis) += move;
  c->SetAnchoredPosition(p);
  // Being placed ends the glide along this axis only.
  AxisSlot(velocity_, axis) = 0;
  UpdateBounds();
}

// Records where pointer and content started. The pointer is kept in the view's local space, so the
// content follows it under a scaled canvas or a camera as well.
void ScrollRect::BeginDrag(Vector2 screenPosition, const Camera* cam) {
  RectNode* vr = viewRect();
  RectNode* c = content.get();
  if (!isActiveAndEnabled() || !vr || !c) return;
  UpdateBounds();
  pointerStartLocal_ = {0, 0};
  RectUtility::ScreenPointToLocalPointInRectangle(*vr, screenPosition, cam, pointerStartLocal_);
  contentStartPosition_ = c->anchoredPosition();
  prevPosition_ = contentStartPosition_;  // the drag's velocity is measured from here
  dragging_ = true;
}

void ScrollRect::Drag(Vector2 screenPosition, const Camera* cam) {
  RectNode* vr = viewRect();
  RectNode* c = content.get();
  if (!dragging_ || !isActiveAndEnabled() || !vr || !c) return;
  Vector2 local;
  if (!RectUtility::ScreenPointToLocalPointInRectangle(*vr, screenPosition, cam, local)) return;
  UpdateBounds();
  // Always taken from the start of the drag, not from the last event, so clamping and the rubber
  // pull don't add up and a pointer that returns brings the content back.
  Vector2 position = contentStartPosition_ + (local - pointerStartLocal_);
  // The bounds describe the content where it stands now, so the offset is asked for the move from
  // there.
  Vector2 offset = CalculateOffset(position - c->anchoredPosition());
  position = position + offset;
  if (movementType == MovementType::Elastic) {
    // The offset has already put the content on the edge; this lets part of the overshoot back in.
    // At 100 past the left edge of a 200 wide view offset.x is -100, and the content ends about 43
    // past it.
    if (offset.x != 0) position.x -= RubberDelta(offset.x, viewBounds_.size().x);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, viewBounds_.size().y);
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::EndDrag() { dragging_ = false; }

void ScrollRect::OnInitializePotentialDrag(PointerEventData& e) {
  // Drops the rest of an earlier glide, which Step would otherwise blend into the velocity it
  // measures from the drag.
  if (e.button == InputButton::Left) velocity_ = {0, 0};
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  if (e.button == InputButton::Left) BeginDrag(e.position, e.pressEventCamera());
}

void ScrollRect::OnDrag(PointerEventData& e) {
  if (e.button == InputButton::Left) Drag(e.position, e.pressEventCamera());
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
  if (e.button == InputButton::Left) EndDrag();
}

void ScrollRect::Scroll(Vector2 delta) {
  RectNode* c = content.get();
  if (!isActiveAndEnabled() || !c) return;
  UpdateBounds();
  delta.y = -delta.y;  // wheel up shows what is above: the content moves down
  if (vertical && !horizontal) {
    // With one scrolling axis the stronger component drives it, so a sideways wheel still scrolls
    // a vertical list: (3, -1) arrives here as (3, 1) and gives y = 3.
    if (std::abs(delta.x) > std::abs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::abs(delta.y) > std::abs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  Vector2 position = c->anchoredPosition() + delta * scrollSensitivity;
  // Only Clamped is held at the edge here; Elastic may pass it and is pulled back by Step.
  if (movementType == MovementType::Clamped) position = position + CalculateOffset(position - c->anchoredPosition());
  SetContentAnchoredPosition(position);
  UpdateBounds();
  // Makes Step's spring three times slower for one step, after which Step clears it.
  scrolling_ = true;
}

// Unscaled time keeps the list moving while the game's time is slowed or stopped.
void ScrollRect::LateUpdate() { Step(Time::unscaledDeltaTime()); }

// The order matters: layout and bounds first, then spring or glide, then the drag's velocity, and
// only then the listeners and scrollbars, which report the final place.
void ScrollRect::Step(float dt) {
  RectNode* c = content.get();
  if (!c) return;
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  // A zero move asks how far the content is out of place already.
  Vector2 offset = CalculateOffset({0, 0});
  if (!dragging_ && dt > 0 && (offset != Vector2{0, 0} || velocity_ != Vector2{0, 0})) {
    Vector2 position = c->anchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
      // A reference, so that SmoothDamp writes the spring's speed back into velocity_.
      float& v = AxisSlot(velocity_, axis);
      if (movementType == MovementType::Elastic && AxisValue(offset, axis) != 0) {
        float now = AxisValue(position, axis);
        float smoothTime = scrolling_ ? elasticity * 3 : elasticity;
        AxisSlot(position, axis) = SmoothDamp(now, now + AxisValue(offset, axis), v, smoothTime, dt);
        if (std::abs(v) < 1) v = 0;
      } else if (inertia) {
        // decelerationRate is the share of speed left after one second, and the power makes it
        // independent of the frame rate. With 0.135, a speed of 1000 is about 367 after half a
        // second.
        v *= std::pow(decelerationRate, dt);
        // The decay never reaches zero by itself, so speeds under 1 unit a second are cut off.
        if (std::abs(v) < 1) v = 0;
        AxisSlot(position, axis) += v * dt;
      } else {
        v = 0;
      }
    }
    if (movementType == MovementType::Clamped) {
      UpdateBounds();
      Vector2 back = CalculateOffset(position - c->anchoredPosition());
      position = position + back;
      // Stopped by an edge: nothing is left to carry on that axis.
      if (back.x != 0) velocity_.x = 0;
      // Without this the speed would keep pushing against the edge in later steps.
      if (back.y != 0) velocity_.y = 0;
    }
    SetContentAnchoredPosition(position);
  }
  if (dragging_ && inertia && dt > 0) {
    Vector2 measured = (c->anchoredPosition() - prevPosition_) / dt;
    // Blends towards the measured speed so one uneven frame doesn't decide the throw: a frame of
    // 0.02 s counts for 0.2, one of 0.1 s or more replaces the old speed.
    float t = std::min(1.0f, dt * 10);
    velocity_ = velocity_ + (measured - velocity_) * t;
  }
  // The bounds count as well as the position, because a resized view or content changes the
  // normalized position without a move. After OnEnable hasPrev_ is false, so the first step
  // reports in any case.
  if (!hasPrev_ || viewBounds_ != prevViewBounds_ || contentBounds_ != prevContentBounds_ ||
      c->anchoredPosition() != prevPosition_) {
    onValueChanged.Invoke(normalizedPosition());
    // Taken after the listeners ran, so a move they make themselves isn't reported again in the
    // next step.
    UpdatePrevData();
  }
  UpdateScrollbars();
  scrolling_ = false;
}

void ScrollRect::Listen(int axis, Scrollbar* bar) {
  // Called in every step, so an unchanged bar must cost nothing and must not be subscribed twice.
  if (listened_[axis].get() == bar) return;
  if (Scrollbar* old = listened_[axis].get()) old->onValueChanged.RemoveListener(listenerIds_[axis]);
  listened_[axis] = Ref<Scrollbar>(bar);
  listenerIds_[axis] = 0;
  if (!bar) return;
  // The bar may outlive this object, so the callback holds a Ref and checks it instead of keeping
  // a bare pointer.
  Ref<ScrollRect> self(this);
  listenerIds_[axis] = bar->onValueChanged.AddListener([self, axis](float v) {
    if (ScrollRect* s = self.get()) s->SetNormalizedPositionOnAxis(v, axis);
  });
}

void ScrollRect::UpdateScrollbars() {
  Scrollbar* bars[2] = {horizontalScrollbar.get(), verticalScrollbar.get()};
  for (int axis = 0; axis < 2; ++axis) {
    Listen(axis, bars[axis]);
    Scrollbar* bar = bars[axis];
    if (!bar || !content) continue;
    // The handle is the part of the content in view; past an edge it shrinks with the overshoot.
    float contentSize = AxisValue(contentBounds_.size(), axis);
    float viewSize = AxisValue(viewBounds_.size(), axis);
    float overshoot = std::abs(AxisValue(CalculateOffset({0, 0}), axis));
    // View 100 and content 400 give a handle of 0.25; 20 past an edge it is (100 - 20) / 400 =
    // 0.2. An empty content fills the bar.
    bar->SetSize(contentSize > 0 ? std::clamp((viewSize - overshoot) / contentSize, 0.f, 1.f) : 1.f);
    // A notifying set would come back through the listener into SetNormalizedPositionOnAxis, which
    // can move the content and end its glide.
    bar->SetValueWithoutNotify(axis == 0 ? horizontalNormalizedPosition() : verticalNormalizedPosition());
  }
}

void ScrollRect::UpdatePrevData() {
  RectNode* c = content.get();
  prevPosition_ = c ? c->anchoredPosition() : Vector2{};
  prevViewBounds_ = viewBounds_;
  prevContentBounds_ = contentBounds_;
  hasPrev_ = true;
}

void ScrollRect::OnEnable() {
  hasPrev_ = false;
}

// Lets go of both bars so that they no longer move a disabled view; the next UpdateScrollbars
// subscribes again. With dragging_ cleared, further Drag calls do nothing until a new BeginDrag.
void ScrollRect::OnDisable() {
  Listen(0, nullptr);
  Listen(1, nullptr);
  dragging_ = false;
  scrolling_ = false;
  velocity_ = {0, 0};
}

}  // namespace engine
