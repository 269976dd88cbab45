#pragma once
// Layout groups: components that size and place their object's children from the children's
// layout figures. They state their own figures too (the sum or the largest of the children's, with
// padding and spacing), so groups nest and a size fitter can fit a group to its content.
//
// A group places its children by anchoring them to its top-left corner: it owns the anchors,
// anchored position and (when it controls the size) the size of each child it arranges.
#include <vector>

#include "engine/ui/layout/layout_element.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text_anchor.h"

namespace engine {

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
  bool operator==(const RectOffset&) const = default;
};

class LayoutGroup : public Behaviour, public ILayoutElement, public ILayoutGroup, public IRectChangeListener {
  ORVAN_TYPE(LayoutGroup)
 public:
  // A root group lays out again when its own rect changes; a nested one is laid out by its root.
  void OnRectDimensionsChanged() override;
  void OnCanvasHierarchyChanged() override { SetDirty(); }
  RectOffset padding() const { return padding_; }
  void SetPadding(RectOffset p) { SetProperty(padding_, p); }
  TextAnchor childAlignment() const { return childAlignment_; }
  void SetChildAlignment(TextAnchor a) { SetProperty(childAlignment_, a); }

  // Collects the children it arranges: active rect nodes not ignoring layout, in sibling order.
  void CalculateLayoutInputHorizontal() override;
  float minWidth() const override { return totalMin_[0]; }
  float preferredWidth() const override { return totalPreferred_[0]; }
  float flexibleWidth() const override { return totalFlexible_[0]; }
  float minHeight() const override { return totalMin_[1]; }
  float preferredHeight() const override { return totalPreferred_[1]; }
  float flexibleHeight() const override { return totalFlexible_[1]; }
  int layoutPriority() const override { return 0; }

  // The children of the last layout pass; valid until the hierarchy changes.
  const std::vector<RectNode*>& rectChildren() const { return rectChildren_; }

  // Reflection's view of the padding: x left, y right, z top, w bottom.
  Vector4 paddingVector() const;
  void SetPaddingVector(Vector4 v);

 protected:
  void OnEnable() override { SetDirty(); }
  void OnDisable() override;

  RectNode* rect() const { return RectNodeOf(this); }
  float GetTotalMinSize(int axis) const { return totalMin_[axis]; }
  float GetTotalPreferredSize(int axis) const { return totalPreferred_[axis]; }
  float GetTotalFlexibleSize(int axis) const { return totalFlexible_[axis]; }
  void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
  // Where a block of `requiredSpaceWithoutPadding` starts inside the padding, by childAlignment.
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  float GetAlignmentOnAxis(int axis) const { return TextAnchorFraction(childAlignment_, axis); }
  // Places `child` `pos` in from the group's left (axis 0) or top (axis 1) edge, keeping its size
  // or giving it `size`; `scale` is the child's own scale on the axis where a group honours it.
  void SetChildAlongAxis(RectNode& child, int axis, float pos, float scale = 1) const;
  void SetChildAlongAxis(RectNode& child, int axis, float pos, float size, float scale) const;

  void SetDirty();
  template <typename T>
  void SetProperty(T& field, T v) {
    if (field == v) return;
    field = v;
    SetDirty();
  }

 private:
  RectOffset padding_;
  TextAnchor childAlignment_ = TextAnchor::UpperLeft;
  float totalMin_[2] = {0, 0};
  float totalPreferred_[2] = {0, 0};
  float totalFlexible_[2] = {0, 0};
  std::vector<RectNode*> rectChildren_;
};

// Children in one row (horizontal) or one column (vertical), in sibling order or reversed.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
  ORVAN_TYPE(HorizontalOrVerticalLayoutGroup)
 public:
  float spacing() const { return spacing_; }
  void SetSpacing(float v) { SetProperty(spacing_, v); }
  bool childForceExpandWidth() const { return forceExpand_[0]; }
  void SetChildForceExpandWidth(bool v) { SetProperty(forceExpand_[0], v); }
  bool childForceExpandHeight() const { return forceExpand_[1]; }
  void SetChildForceExpandHeight(bool v) { SetProperty(forceExpand_[1], v); }
  bool childControlWidth() const { return control_[0]; }
  void SetChildControlWidth(bool v) { SetProperty(control_[0], v); }
  bool childControlHeight() const { return control_[1]; }
  void SetChildControlHeight(bool v) { SetProperty(control_[1], v); }
  bool childScaleWidth() const { return scale_[0]; }
  void SetChildScaleWidth(bool v) { SetProperty(scale_[0], v); }
  bool childScaleHeight() const { return scale_[1]; }
  void SetChildScaleHeight(bool v) { SetProperty(scale_[1], v); }
  bool reverseArrangement() const { return reverse_; }
  void SetReverseArrangement(bool v) { SetProperty(reverse_, v); }

 protected:
  // The group's figures on `axis`: summed along the group's direction, the largest across it.
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);

 private:
  void GetChildSizes(const RectNode& child, int axis, float& min, float& preferred, float& flexible) const;
  float spacing_ = 0;
  bool forceExpand_[2] = {true, true};
  bool control_[2] = {true, true};
  bool scale_[2] = {false, false};
  bool reverse_ = false;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
  ORVAN_TYPE(HorizontalLayoutGroup)
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
  ORVAN_TYPE(VerticalLayoutGroup)
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

}  // namespace engine
