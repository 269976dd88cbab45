/*
 * Places a rectangle relative to its parent's and keeps two descriptions of its position in step:
 * anchoredPosition, measured from a point between the anchors, and the node's local position.
 * Setters change the stored values, ApplyPosition writes the local position, and
 * OnPlacementChanged goes the other way when something else moved the node. A change of size runs
 * down through DimensionsChanged, which tells listeners and places the children again. RectUtility
 * turns screen points into points on the rectangle's plane for hit tests.
 */
#include "engine/ui/rect_node.h"

#include <cmath>
#include <string>

#include "engine/core/application.h"
#include "engine/render/camera.h"
#include "engine/ui/axis.h"

namespace engine {

ORVAN_DEFINE_TYPE(RectNode, Node, "Engine.RectNode", [](auto& t) {
  t.Property("anchorMin", &RectNode::anchorMin, &RectNode::SetAnchorMin);
  t.Property("anchorMax", &RectNode::anchorMax, &RectNode::SetAnchorMax);
  t.Property("pivot", &RectNode::pivot, &RectNode::SetPivot);
  t.Property("sizeDelta", &RectNode::sizeDelta, &RectNode::SetSizeDelta);
  t.Property("anchoredPosition", &RectNode::anchoredPosition, &RectNode::SetAnchoredPosition);
  t.Property("offsetMin", &RectNode::offsetMin, &RectNode::SetOffsetMin);
  t.Property("offsetMax", &RectNode::offsetMax, &RectNode::SetOffsetMax);
})

namespace {
Vector2 Mul(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
}  // namespace

namespace {
// While no handler is set, layout requests are dropped without effect.
void (*gLayoutRebuild)(RectNode*) = nullptr;
}

void RectNode::MarkLayoutForRebuild(RectNode* r) {
  if (gLayoutRebuild && r) gLayoutRebuild(r);
}

void RectNode::SetLayoutRebuildHandler(void (*handler)(RectNode*)) { gLayoutRebuild = handler; }

RectNode* RectNode::parentRectNode() const {
  Node* p = parent();
  return p && p->GetType().IsSubclassOf(RectNode::StaticType()) ? static_cast<RectNode*>(p) : nullptr;
}

// Without a RectNode parent the result is empty, so anchors add nothing and the size is sizeDelta
// alone.
Rect RectNode::parentRect() const {
  RectNode* p = parentRectNode();
  return p ? p->rect() : Rect{};
}

// The origin is the pivot, which is why x and y are usually negative. In a parent 400 wide,
// anchors 0 to 1 and a sizeDelta of -20 give a width of 380, and a pivot of 0.5 puts x at -190.
Rect RectNode::rect() const {
  Rect pr = parentRect();
  Vector2 size = Mul({pr.width, pr.height}, anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

// The point in the parent's space from which anchoredPosition is measured: the pivot's fraction of
// the way between the anchors. For a parent with x = -200 and width 400, anchors 0.25 and 0.75 and
// a pivot of 0.5 give -200 + 400 * 0.5 = 0.
Vector2 RectNode::anchorReference() const {
  Rect pr = parentRect();
  Vector2 psize{pr.width, pr.height};
  Vector2 frac = anchorMin_ + Mul(anchorMax_ - anchorMin_, pivot_);
  return Vector2{pr.x, pr.y} + Mul(psize, frac);
}

void RectNode::ApplyPosition() {
  Vector2 ref = anchorReference();
  Vector3 target{ref.x + anchoredPosition_.x, ref.y + anchoredPosition_.y, localPosition().z};
  // Recorded even when the node need not move, so that OnPlacementChanged can tell this position
  // from one set elsewhere. The applying_ flag keeps it from recomputing anchoredPosition during
  // the move itself.
  appliedLocal_ = target;
  if (target == localPosition()) return;
  applying_ = true;
  SetLocalPosition(target);
  applying_ = false;
}

void RectNode::OnPlacementChanged() {
  if (applying_) return;
  Vector3 local = localPosition();
  // The position is the one last applied, so whatever changed leaves anchoredPosition as it is.
  if (local == appliedLocal_) return;
  // set directly (a script, a tween, a re-parent keeping the world position): anchoredPosition
  // follows
  Vector2 ref = anchorReference();
  anchoredPosition_ = {local.x - ref.x, local.y - ref.y};
  appliedLocal_ = local;
}

void RectNode::OnParentChanged() {
  // a re-parent that kept the local values keeps anchoredPosition against the new parent
  ApplyPosition();
  DimensionsChanged();
  NotifyCanvasHierarchyChanged();
  // the layout it left and the one it joined
  if (auto* before = dynamic_cast<RectNode*>(Object::Resolve(layoutParent_))) MarkLayoutForRebuild(before);
  MarkLayoutForRebuild(this);
  RectNode* now = parentRectNode();
  // Updated last, as the old value was needed above to reach the parent it left. It is a handle
  // and not a pointer because it is resolved again at the next re-parent, when that parent may be
  // gone.
  layoutParent_ = now ? now->handle() : ObjectHandle{};
}

// Walks the whole subtree, plain nodes included, and gathers handles before calling anyone. A
// listener may add or remove components or nodes, which would upset a walk still in progress; each
// handle is resolved again just before its call.
void RectNode::NotifyCanvasHierarchyChanged() {
  std::vector<ObjectHandle> listeners;
  std::vector<Node*> stack{this};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    for (const auto& c : n->sceneObject()->components())
      if (dynamic_cast<IRectChangeListener*>(c.get())) listeners.push_back(c->handle());
    for (Node* k : n->children()) stack.push_back(k);
  }
  for (ObjectHandle h : listeners)
    if (auto* l = dynamic_cast<IRectChangeListener*>(Object::Resolve(h))) l->OnCanvasHierarchyChanged();
}

// Runs from the top down: this object's listeners first, then each child. A child's position is
// applied before its own listeners run, since its anchor reference depends on this rectangle.
// Handles are gathered first here too, so that listeners may change the lists.
void RectNode::DimensionsChanged() {
  ++dimensionsVersion_;
  if (SceneObject* so = sceneObject()) {
    std::vector<ObjectHandle> listeners;
    for (const auto& c : so->components())
      if (dynamic_cast<IRectChangeListener*>(c.get())) listeners.push_back(c->handle());
    for (ObjectHandle h : listeners)
      if (auto* l = dynamic_cast<IRectChangeListener*>(Object::Resolve(h))) l->OnRectDimensionsChanged();
  }
  std::vector<ObjectHandle> kids;
  for (Node* c : children())
    if (c->GetType().IsSubclassOf(RectNode::StaticType())) kids.push_back(c->handle());
  for (ObjectHandle h : kids) {
    if (auto* c = static_cast<RectNode*>(Object::Resolve(h))) {
      c->ApplyPosition();
      c->DimensionsChanged();
    }
  }
}

void RectNode::SetAnchorMin(Vector2 v) {
  if (v == anchorMin_) return;
  anchorMin_ = v;
  ApplyPosition();
  DimensionsChanged();
}

void RectNode::SetAnchorMax(Vector2 v) {
  if (v == anchorMax_) return;
  anchorMax_ = v;
  ApplyPosition();
  DimensionsChanged();
}

// The size does not depend on the position, so neither listeners nor children need to hear of
// dimensions.
void RectNode::SetAnchoredPosition(Vector2 v) {
  anchoredPosition_ = v;
  ApplyPosition();
}

Vector3 RectNode::anchoredPosition3D() const { return {anchoredPosition_.x, anchoredPosition_.y, localPosition().z}; }

void RectNode::SetAnchoredPosition3D(Vector3 v) {
  anchoredPosition_ = {v.x, v.y};
  Vector2 ref = anchorReference();
  // ApplyPosition would keep the present z, so the target with the new z is built and guarded
  // here.
  Vector3 target{ref.x + v.x, ref.y + v.y, v.z};
  appliedLocal_ = target;
  applying_ = true;
  SetLocalPosition(target);
  applying_ = false;
}

void RectNode::SetSizeDelta(Vector2 v) {
  if (v == sizeDelta_) return;
  sizeDelta_ = v;
  // No ApplyPosition here: the anchor reference does not involve sizeDelta, so the pivot stays put
  // and the edges move around it.
  DimensionsChanged();
}

void RectNode::SetPivot(Vector2 v) {
  if (v == pivot_) return;
  pivot_ = v;
  ApplyPosition();
  DimensionsChanged();
}

Vector2 RectNode::offsetMin() const { return anchoredPosition_ - Mul(sizeDelta_, pivot_); }

Vector2 RectNode::offsetMax() const { return anchoredPosition_ + Mul(sizeDelta_, Vector2{1, 1} - pivot_); }

// Moves one corner and leaves offsetMax alone. From -40 to -30, d is 10: sizeDelta drops from 100
// to 90 and the anchored position rises from 10 to 15, so offsetMax is still 15 + 45 = 60.
void RectNode::SetOffsetMin(Vector2 v) {
  Vector2 d = v - offsetMin();
  sizeDelta_ = sizeDelta_ - d;
  anchoredPosition_ = anchoredPosition_ + Mul(d, Vector2{1, 1} - pivot_);
  ApplyPosition();
  DimensionsChanged();
}

void RectNode::SetOffsetMax(Vector2 v) {
  Vector2 d = v - offsetMax();
  sizeDelta_ = sizeDelta_ + d;
  // The pivot's share of the growth goes into the position, which holds offsetMin still.
  anchoredPosition_ = anchoredPosition_ + Mul(d, pivot_);
  ApplyPosition();
  DimensionsChanged();
}

void RectNode::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int a = static_cast<int>(axis);
  Rect pr = parentRect();
  Vector2 psize{pr.width, pr.height};
  Vector2 sd = sizeDelta_;
  // Removes what the anchors already contribute: for a size of 300 in a parent 400 wide with
  // anchors 0 and 0.5, sizeDelta becomes 300 - 200 = 100.
  AxisSlot(sd, a) = size - AxisValue(psize, a) * (AxisValue(anchorMax_, a) - AxisValue(anchorMin_, a));
  SetSizeDelta(sd);
}

// Pins both anchors of one axis to the chosen edge and leaves the other axis as it was. The fields
// are written directly so that listeners are told once, at the end.
void RectNode::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  int a = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
  bool end = edge == Edge::Top || edge == Edge::Right;
  float anchor = end ? 1.0f : 0.0f;
  AxisSlot(anchorMin_, a) = anchor;
  AxisSlot(anchorMax_, a) = anchor;
  AxisSlot(sizeDelta_, a) = size;
  float p = AxisValue(pivot_, a);
  // With inset 10, size 100 and pivot 0.5 the pivot lies at 60 from a left edge, or at -60 from a
  // right one, where the far side then ends at -10.
  AxisSlot(anchoredPosition_, a) = end ? -inset - size * (1 - p) : inset + size * p;
  ApplyPosition();
  DimensionsChanged();
}

// The order is lower left, upper left, upper right, lower right.
std::array<Vector3, 4> RectNode::GetLocalCorners() const {
  Rect r = rect();
  return {Vector3{r.x, r.y, 0}, Vector3{r.x, r.y + r.height, 0}, Vector3{r.x + r.width, r.y + r.height, 0},
          Vector3{r.x + r.width, r.y, 0}};
}

std::array<Vector3, 4> RectNode::GetWorldCorners() const {
  auto c = GetLocalCorners();
  Matrix4x4 m = localToWorldMatrix();
  for (auto& p : c) p = m.MultiplyPoint(p);
  return c;
}

// ---- screen points ----

Ray RectUtility::ScreenPointToRay(const Camera* cam, Vector2 sp) {
  if (cam) return cam->ScreenPointToRay({sp.x, sp.y, 0});
  // Without a camera, world x and y are taken as screen pixels, and the ray runs straight forward.
  return Ray({sp.x, sp.y, -100}, Vector3::forward());
}

Vector2 RectUtility::WorldToScreenPoint(const Camera* cam, Vector3 world) {
  if (!cam) return {world.x, world.y};
  Vector3 s = cam->WorldToScreenPoint(world);
  return {s.x, s.y};
}

bool RectUtility::ScreenPointToWorldPointInRectangle(const RectNode& rect, Vector2 sp, const Camera* cam,
                                                     Vector3& worldPoint) {
  Ray ray = ScreenPointToRay(cam, sp);
  Vector3 normal = rect.rotation() * Vector3::back();
  Vector3 origin = rect.position();
  float denom = Vector3::Dot(ray.direction, normal);
  // The ray runs along the plane, and dividing by so small a number would give no usable point.
  if (std::fabs(denom) < 1e-8f) return false;
  float t = Vector3::Dot(origin - ray.origin, normal) / denom;
  // a camera's ray starts on its near plane; the overlay's far in front of the screen
  if (t < 0) return false;
  // The plane has no bounds here, so a point beyond the edges also succeeds; on failure worldPoint
  // is left untouched.
  worldPoint = ray.GetPoint(t);
  return true;
}

bool RectUtility::ScreenPointToLocalPointInRectangle(const RectNode& rect, Vector2 sp, const Camera* cam,
                                                     Vector2& localPoint) {
  Vector3 w;
  if (!ScreenPointToWorldPointInRectangle(rect, sp, cam, w)) return false;
  Vector3 l = rect.InverseTransformPoint(w);
  localPoint = {l.x, l.y};
  return true;
}

// Compares in the rectangle's own space, so rotation and scale need no special care. All four
// edges count as inside, which means two rectangles sharing an edge both contain a point on it.
bool RectUtility::RectangleContainsScreenPoint(const RectNode& rect, Vector2 sp, const Camera* cam) {
  Vector2 l;
  if (!ScreenPointToLocalPointInRectangle(rect, sp, cam, l)) return false;
  Rect r = rect.rect();
  return l.x >= r.x && l.y >= r.y && l.x <= r.x + r.width && l.y <= r.y + r.height;
}

}  // namespace engine
