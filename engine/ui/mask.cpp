/*
 * Turns mask nesting into stencil states and tells the canvas when that nesting may have changed.
 * WriteState adds the bit of one level, MaskedState tests the bits of all levels above a graphic,
 * and PopState takes the level's bit out again. They share no state and work from the depth alone,
 * so all three must agree on which bit a level owns.
 */
#include "engine/ui/mask.h"

#include "engine/core/field_types.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(Mask, Behaviour, "Engine.UI.Mask", [](auto& t) {
  t.Property("showMaskGraphic", &Mask::showMaskGraphic, &Mask::SetShowMaskGraphic);
})

void Mask::SetShowMaskGraphic(bool show) {
  // Setting the same value again leaves the canvas's order clean.
  if (show == showMaskGraphic_) return;
  showMaskGraphic_ = show;
  Changed();
}

Graphic* Mask::graphic() const { return GetComponent<Graphic>(); }

RectNode* Mask::rectNode() const {
  Node* n = node();
  return n && n->GetType().IsSubclassOf(RectNode::StaticType()) ? static_cast<RectNode*>(n) : nullptr;
}

bool Mask::MaskEnabled() const {
  Graphic* g = graphic();
  return isActiveAndEnabled() && g && g->isActiveAndEnabled();
}

bool Mask::IsRaycastLocationValid(Vector2 sp, const Camera* cam) const {
  // Without a rect node there is no rectangle to test, so every point passes.
  RectNode* r = rectNode();
  return !r || RectUtility::RectangleContainsScreenPoint(*r, sp, cam);
}

StencilState Mask::WriteState(int depth, bool showGraphic) {
  StencilState s;
  s.enabled = true;
  s.pass = StencilOp::Replace;
  s.colorWrite = showGraphic;
  if (depth == 0) {
    s.ref = 1;
    s.compare = CompareFunction::Always;
    return s;
  }
  // set its own bit only where every mask above it has set theirs
  int bit = 1 << depth;
  // At depth 2 the bit is 4: the test compares the low two bits with 3, and where they match 7 is
  // written. A depth from 1 to 7 fits the eight stencil bits.
  s.ref = static_cast<uint8_t>(bit | (bit - 1));
  s.compare = CompareFunction::Equal;
  s.readMask = static_cast<uint8_t>(bit - 1);
  s.writeMask = static_cast<uint8_t>(bit | (bit - 1));
  return s;
}

StencilState Mask::PopState(int depth) {
  StencilState s;
  s.enabled = true;
  s.colorWrite = false;
  if (depth == 0) {
    s.ref = 1;
    s.compare = CompareFunction::Always;
    s.pass = StencilOp::Zero;
    return s;
  }
  // back to the value the masks above it left
  int bit = 1 << depth;
  // At depth 2 this writes 3 through a mask of 7, clearing bit 4 and keeping the two below.
  s.ref = static_cast<uint8_t>(bit - 1);
  s.compare = CompareFunction::Equal;
  s.pass = StencilOp::Replace;
  s.readMask = static_cast<uint8_t>(bit - 1);
  s.writeMask = static_cast<uint8_t>(bit | (bit - 1));
  return s;
}

StencilState Mask::MaskedState(int depth) {
  StencilState s;
  if (depth <= 0) return s;
  // Three masks give 7. Clamping keeps the shift within eight bits, so deeper graphics test 255.
  int bits = (1 << std::min(depth, kMaxDepth)) - 1;
  s.enabled = true;
  s.ref = static_cast<uint8_t>(bits);
  s.readMask = static_cast<uint8_t>(bits);
  s.writeMask = 0;
  s.compare = CompareFunction::Equal;
  s.pass = StencilOp::Keep;
  return s;
}

void Mask::OnEnable() { Changed(); }
void Mask::OnDisable() { Changed(); }

void Mask::Changed() {
  if (Canvas* c = Canvas::FindFor(node())) c->MarkOrderDirty();
}

}  // namespace engine
