/*
 * Holds the hand-stated sizes of LayoutElement and the lookup that merges the figures of the
 * components on one object. A setter that changes a value marks the layout through
 * LayoutRebuilder, which finds the root to lay out again. Later the groups read their children
 * through GetMinSize, GetPreferredSize and GetFlexibleSize, which pass over GetLayoutProperty with
 * one getter per axis.
 */
#include "engine/ui/layout/layout_element.h"

#include <limits>

#include "engine/ui/layout/layout_rebuilder.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(LayoutElement, Behaviour, "Engine.UI.LayoutElement", [](auto& t) {
  t.Property("ignoreLayout", &LayoutElement::ignoreLayout, &LayoutElement::SetIgnoreLayout);
  t.Property("minWidth", &LayoutElement::minWidth, &LayoutElement::SetMinWidth);
  t.Property("minHeight", &LayoutElement::minHeight, &LayoutElement::SetMinHeight);
  t.Property("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::SetPreferredWidth);
  t.Property("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::SetPreferredHeight);
  t.Property("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::SetFlexibleWidth);
  t.Property("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::SetFlexibleHeight);
  t.Property("layoutPriority", &LayoutElement::layoutPriority, &LayoutElement::SetLayoutPriority);
})

RectNode* RectNodeOf(const Component* c) { return c ? dynamic_cast<RectNode*>(c->node()) : nullptr; }

void LayoutElement::Set(float& field, float v) {
  // An equal value returns early, so repeated assignments don't mark the layout.
  if (field == v) return;
  field = v;
  SetDirty();
}

void LayoutElement::SetIgnoreLayout(bool v) {
  if (ignoreLayout_ == v) return;
  ignoreLayout_ = v;
  SetDirty();
}

void LayoutElement::SetLayoutPriority(int v) {
  if (layoutPriority_ == v) return;
  layoutPriority_ = v;
  SetDirty();
}

// Unlike LayoutGroup::SetDirty this has no enabled check, so OnDisable can still mark the layout
// that loses these figures. A null rect node is ignored by the rebuilder.
void LayoutElement::SetDirty() { LayoutRebuilder::MarkLayoutForRebuild(RectNodeOf(this)); }

namespace LayoutUtility {

float GetLayoutProperty(const RectNode* rect, const std::function<float(const ILayoutElement&)>& property,
                        float fallback) {
  if (!rect) return 0;
  float value = fallback;
  int best = std::numeric_limits<int>::min();
  for (const auto& c : rect->sceneObject()->components()) {
    auto* e = dynamic_cast<const ILayoutElement*>(c.get());
    if (!e || !c->isActiveAndEnabled()) continue;
    int priority = e->layoutPriority();
    // Skipped before the getter runs; equal priorities go on to compete by value.
    if (priority < best) continue;
    float v = property(*e);
    // Leaves `best` untouched, so a silent element doesn't block lower ones: priority 1 stating -1
    // and priority 0 stating 40 give 40.
    if (v < 0) continue;  // states nothing
    if (priority > best) {
      value = v;
      best = priority;
    } else if (v > value) {
      value = v;
    }
  }
  return value;
}

float GetMinSize(const RectNode* rect, int axis) {
  return axis == 0 ? GetLayoutProperty(rect, [](const ILayoutElement& e) { return e.minWidth(); }, 0)
                   : GetLayoutProperty(rect, [](const ILayoutElement& e) { return e.minHeight(); }, 0);
}

float GetPreferredSize(const RectNode* rect, int axis) {
  float preferred = axis == 0
      ? GetLayoutProperty(rect, [](const ILayoutElement& e) { return e.preferredWidth(); }, 0)
      : GetLayoutProperty(rect, [](const ILayoutElement& e) { return e.preferredHeight(); }, 0);
  // A stated minimum lifts a smaller or unstated preferred size: min 50 with no preferred gives
  // 50.
  return std::max(GetMinSize(rect, axis), preferred);
}

float GetFlexibleSize(const RectNode* rect, int axis) {
  return axis == 0 ? GetLayoutProperty(rect, [](const ILayoutElement& e) { return e.flexibleWidth(); }, 0)
                   : GetLayoutProperty(rect, [](const ILayoutElement& e) { return e.flexibleHeight(); }, 0);
}

}  // namespace LayoutUtility

}  // namespace engine
