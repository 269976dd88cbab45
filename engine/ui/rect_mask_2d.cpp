/*
 * Works out the rectangle a mask covers in canvas space and refuses screen points outside it.
 * Enabling or disabling marks the canvas found for the node, whose rebuild works out the clipping.
 */
#include "engine/ui/rect_mask_2d.h"

#include <algorithm>

#include "engine/ui/canvas.h"
#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(RectMask2D, Behaviour, "Engine.UI.RectMask2D", [](auto&) {})

RectNode* RectMask2D::rectNode() const {
  Node* n = node();
  return n && n->GetType().IsSubclassOf(RectNode::StaticType()) ? static_cast<RectNode*>(n) : nullptr;
}

// This is the box around four transformed corners, so a mask at an angle yields more than its own
// area; without a RectNode the result is empty.
Rect RectMask2D::RectIn(const Matrix4x4& worldToCanvas) const {
  RectNode* r = rectNode();
  if (!r) return {};
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (Vector3 c : r->GetWorldCorners()) {
    Vector3 p = worldToCanvas.MultiplyPoint(c);
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

Rect RectMask2D::Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Touching counts as apart: x from 0 to 10 against 10 to 15 gives x0 = x1 = 10 and a zero size.
  if (!(x1 > x0) || !(y1 > y0)) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool RectMask2D::IsRaycastLocationValid(Vector2 sp, const Camera* cam) const {
  RectNode* r = rectNode();
  // Without a RectNode there is no rectangle to test, so nothing is refused.
  return !r || RectUtility::RectangleContainsScreenPoint(*r, sp, cam);
}

void RectMask2D::OnEnable() { Changed(); }
void RectMask2D::OnDisable() { Changed(); }

void RectMask2D::Changed() {
  if (Canvas* c = Canvas::FindFor(node())) c->MarkOrderDirty();
}

}  // namespace engine
