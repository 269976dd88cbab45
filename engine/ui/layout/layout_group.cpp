/*
 * Arranges an object's children in a row or column, in four steps that must run in order:
 * calculate widths, set widths, calculate heights, set heights. The horizontal calculation
 * collects the children into a list that the other three steps reuse. CalcAlongAxis turns the
 * children's figures into the group's own totals, and SetChildrenAlongAxis later reads those
 * totals to share out the group's real size. The horizontal and vertical classes differ only in
 * the isVertical flag they pass down.
 */
#include "engine/ui/layout/layout_group.h"

#include <algorithm>

#include "engine/ui/layout/layout_rebuilder.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {

template <typename T>
static void DeclareGroupFields(T& t) {
  t.Property("padding", &LayoutGroup::paddingVector, &LayoutGroup::SetPaddingVector);
  t.Property("childAlignment", &LayoutGroup::childAlignment, &LayoutGroup::SetChildAlignment);
}

ORVAN_DEFINE_TYPE(LayoutGroup, Behaviour, "Engine.UI.LayoutGroup", [](auto& t) { DeclareGroupFields(t); })
ORVAN_DEFINE_TYPE(HorizontalOrVerticalLayoutGroup, LayoutGroup, "Engine.UI.HorizontalOrVerticalLayoutGroup",
                  [](auto& t) {
  using G = HorizontalOrVerticalLayoutGroup;
  t.Property("spacing", &G::spacing, &G::SetSpacing);
  t.Property("childForceExpandWidth", &G::childForceExpandWidth, &G::SetChildForceExpandWidth);
  t.Property("childForceExpandHeight", &G::childForceExpandHeight, &G::SetChildForceExpandHeight);
  t.Property("childControlWidth", &G::childControlWidth, &G::SetChildControlWidth);
  t.Property("childControlHeight", &G::childControlHeight, &G::SetChildControlHeight);
  t.Property("childScaleWidth", &G::childScaleWidth, &G::SetChildScaleWidth);
  t.Property("childScaleHeight", &G::childScaleHeight, &G::SetChildScaleHeight);
  t.Property("reverseArrangement", &G::reverseArrangement, &G::SetReverseArrangement);
})
ORVAN_DEFINE_TYPE(HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup, "Engine.UI.HorizontalLayoutGroup",
                  [](auto&) {})
ORVAN_DEFINE_TYPE(VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup, "Engine.UI.VerticalLayoutGroup",
                  [](auto&) {})

namespace {
float RectSize(const RectNode* r, int axis) {
  if (!r) return 0;
  Rect rc = r->rect();
  return axis == 0 ? rc.width : rc.height;
}
// One enabled component asking to be ignored is enough; a disabled one has no say.
bool IgnoresLayout(const RectNode& r) {
  for (const auto& c : r.sceneObject()->components())
    if (auto* i = dynamic_cast<const ILayoutIgnorer*>(c.get()); i && c->isActiveAndEnabled() && i->ignoreLayout())
      return true;
  return false;
}
}  // namespace

Vector4 LayoutGroup::paddingVector() const {
  return {float(padding_.left), float(padding_.right), float(padding_.top), float(padding_.bottom)};
}

// Fractions are cut off towards zero, so 4.9 becomes 4. SetPadding then marks the layout only if
// the whole numbers differ.
void LayoutGroup::SetPaddingVector(Vector4 v) {
  SetPadding({int(v.x), int(v.y), int(v.z), int(v.w)});
}

// Overrides must call this before CalcAlongAxis, which reads the list built here. Without a rect
// node the list stays empty.
void LayoutGroup::CalculateLayoutInputHorizontal() {
  rectChildren_.clear();
  RectNode* self = rect();
  if (!self) return;
  for (Node* child : self->children()) {
    auto* r = dynamic_cast<RectNode*>(child);
    if (!r || !r->sceneObject()->activeInHierarchy() || IgnoresLayout(*r)) continue;
    rectChildren_.push_back(r);
  }
}

void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  totalMin_[axis] = totalMin;
  totalPreferred_[axis] = totalPreferred;
  totalFlexible_[axis] = totalFlexible;
}

// The padding is added to the required space, and the space left over is split by the alignment
// fraction. Width 200, padding 10 on both sides and a block of 100 leave 80; at fraction 0.5 the
// block starts at 10 + 40 = 50. When the block doesn't fit, the surplus is negative and a nonzero
// fraction moves the start back past the padding.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + (axis == 0 ? padding_.horizontal() : padding_.vertical());
  float surplus = RectSize(rect(), axis) - required;
  return (axis == 0 ? padding_.left : padding_.top) + surplus * GetAlignmentOnAxis(axis);
}

// With one number after `pos` this overload is chosen and the number is the scale; with two, the
// first is a size. Here the child's current size is passed on unchanged.
void LayoutGroup::SetChildAlongAxis(RectNode& child, int axis, float pos, float scale) const {
  SetChildAlongAxis(child, axis, pos, AxisValue(child.sizeDelta(), axis), scale);
}

void LayoutGroup::SetChildAlongAxis(RectNode& child, int axis, float pos, float size, float scale) const {
  // Anchored to the group's top-left corner: x grows rightwards, y downwards from the top edge.
  child.SetAnchorMin({0, 1});
  child.SetAnchorMax({0, 1});
  Vector2 delta = child.sizeDelta();
  // Only this axis is replaced; the other keeps what its own pass set.
  AxisSlot(delta, axis) = size;
  child.SetSizeDelta(delta);
  Vector2 p = child.anchoredPosition();
  float pivot = AxisValue(child.pivot(), axis);
  // The anchored position locates the pivot, not the edge. With pos 10, size 100, pivot 0.5 and
  // scale 1, x is 60 and y is -60. The vertical pivot counts from the bottom, so the distance from
  // the top uses 1 - pivot.
  AxisSlot(p, axis) = axis == 0 ? pos + size * pivot * scale : -pos - size * (1 - pivot) * scale;
  child.SetAnchoredPosition(p);
}

void LayoutGroup::OnRectDimensionsChanged() {
  // The layout pass resizes rects itself, and those changes must not ask for another pass.
  if (LayoutRebuilder::isRebuilding()) return;
  RectNode* self = rect();
  RectNode* parent = self ? self->parentRectNode() : nullptr;
  if (parent && !EnabledComponentsOf<ILayoutGroup>(parent->sceneObject()).empty()) return;
  SetDirty();
}

// Goes to the rebuilder directly, because SetDirty does nothing for a group that isn't active and
// enabled.
void LayoutGroup::OnDisable() {
  // The group's own parent may arrange it; the mark reaches that root, or nothing.
  LayoutRebuilder::MarkLayoutForRebuild(rect());
}

void LayoutGroup::SetDirty() {
  if (!isActiveAndEnabled()) return;
  LayoutRebuilder::MarkLayoutForRebuild(rect());
}

// ---- horizontal and vertical ----

void HorizontalOrVerticalLayoutGroup::GetChildSizes(const RectNode& child, int axis, float& min, float& preferred,
                                                    float& flexible) const {
  // A child whose size isn't controlled counts with its present size and can't shrink or grow.
  if (!control_[axis]) {
    min = AxisValue(child.sizeDelta(), axis);
    preferred = min;
    flexible = 0;
  } else {
    min = LayoutUtility::GetMinSize(&child, axis);
    preferred = LayoutUtility::GetPreferredSize(&child, axis);
    flexible = LayoutUtility::GetFlexibleSize(&child, axis);
  }
  // Applies to uncontrolled children too: their cell grows, and they are aligned inside it at
  // their own size.
  if (forceExpand_[axis]) flexible = std::max(flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  float combinedPadding = axis == 0 ? padding().horizontal() : padding().vertical();
  float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0;
  // True when `axis` runs across the group: the height of a row or the width of a column.
  bool alongOtherAxis = isVertical != (axis == 1);
  const auto& children = rectChildren();
  for (RectNode* child : children) {
    float min, preferred, flexible;
    GetChildSizes(*child, axis, min, preferred, flexible);
    if (scale_[axis]) {
      float s = AxisValue(child->localScale(), axis);
      min *= s;
      preferred *= s;
      flexible *= s;
    }
    if (alongOtherAxis) {
      // Padding is added inside the maximum, since across the group it surrounds each child
      // separately.
      totalMin = std::max(min + combinedPadding, totalMin);
      totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
      totalFlexible = std::max(flexible, totalFlexible);
    } else {
      totalMin += min + spacing_;
      totalPreferred += preferred + spacing_;
      totalFlexible += flexible;
    }
  }
  // The loop adds a spacing after every child, one too many. Three children of 50 with spacing 10
  // sum to 180, corrected to 170. An empty group has none to take back and states just its
  // padding.
  if (!alongOtherAxis && !children.empty()) {
    totalMin -= spacing_;
    totalPreferred -= spacing_;
  }
  totalPreferred = std::max(totalMin, totalPreferred);
  SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

// Uses the totals CalcAlongAxis stored for the same axis, so that must have run first.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  float size = RectSize(rect(), axis);
  float alignment = GetAlignmentOnAxis(axis);
  bool alongOtherAxis = isVertical != (axis == 1);
  const auto& children = rectChildren();
  const int n = static_cast<int>(children.size());
  auto childAt = [&](int i) { return children[reverse_ ? n - 1 - i : i]; };

  if (alongOtherAxis) {
    float innerSize = size - (axis == 0 ? padding().horizontal() : padding().vertical());
    for (int i = 0; i < n; ++i) {
      RectNode* child = childAt(i);
      float min, preferred, flexible;
      GetChildSizes(*child, axis, min, preferred, flexible);
      float scale = scale_[axis] ? AxisValue(child->localScale(), axis) : 1.0f;
      // A flexible child fills the inner size, others stop at preferred, and neither goes below
      // min. With inner size 180, min 50 and preferred 100, the result is 100, or 180 if flexible.
      // The inner std::max keeps the upper bound from falling below the lower, which std::clamp
      // requires.
      float required = std::clamp(innerSize, min, std::max(min, flexible > 0 ? size : preferred));
      float start = GetStartOffset(axis, required * scale);
      if (control_[axis]) {
        SetChildAlongAxis(*child, axis, start, required, scale);
      } else {
        float offsetInCell = (required - AxisValue(child->sizeDelta(), axis)) * alignment;
        SetChildAlongAxis(*child, axis, start + offsetInCell, scale);
      }
    }
    return;
  }

  float pos = axis == 0 ? padding().left : padding().top;
  float itemFlexibleMultiplier = 0;
  float surplus = size - GetTotalPreferredSize(axis);
  // Spare room either moves the whole block by the alignment or, if any child is flexible, is
  // shared by weight: 60 spare over a total of 3 gives 20 per unit. The preferred total includes
  // padding, which is taken off because GetStartOffset adds it again.
  if (surplus > 0) {
    if (GetTotalFlexibleSize(axis) == 0)
      pos = GetStartOffset(axis, GetTotalPreferredSize(axis) - (axis == 0 ? padding().horizontal() : padding().vertical()));
    else
      itemFlexibleMultiplier = surplus / GetTotalFlexibleSize(axis);
  }
  // Between the min and preferred sizes, every child gets the same share of the way.
  float minMaxLerp = 0;
  // Equal totals would divide by zero. Totals of 100 and 200 in a size of 150 give 0.5, so a child
  // with min 20 and preferred 60 gets 40.
  if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
    minMaxLerp = std::clamp((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)),
                            0.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    RectNode* child = childAt(i);
    float min, preferred, flexible;
    GetChildSizes(*child, axis, min, preferred, flexible);
    float scale = scale_[axis] ? AxisValue(child->localScale(), axis) : 1.0f;
    float childSize = min + (preferred - min) * minMaxLerp + flexible * itemFlexibleMultiplier;
    if (control_[axis]) {
      SetChildAlongAxis(*child, axis, pos, childSize, scale);
    } else {
      float offsetInCell = (childSize - AxisValue(child->sizeDelta(), axis)) * alignment;
      SetChildAlongAxis(*child, axis, pos + offsetInCell, scale);
    }
    // The child's size is unscaled, so the step to the next child applies the scale.
    pos += childSize * scale + spacing_;
  }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, false);
}
// Relies on the child list from the horizontal calculation; it isn't collected again.
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

// Passing true makes width the cross axis, so the column is as wide as its widest child needs.
void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

}  // namespace engine
