#pragma once
// What the layout pass asks of components, and the component that states sizes by hand.
//
// A layout element says how small it may get (min), how big it would like to be (preferred) and
// how much of the spare room it takes (flexible, a weight); a negative value states nothing. When
// several elements on one object state a value, the highest layoutPriority wins, and among equals
// the largest value. Controllers (layout groups, size fitters) then set rects from these figures:
// first every width (bottom-up calculation, then top-down control), then every height, so that a
// height may depend on a width (wrapped text).
#include "engine/core/scene_object.h"
#include "engine/ui/rect_node.h"

namespace engine {

class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  // Called children first, before the sizes of this axis are read.
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  virtual float minWidth() const = 0;
  virtual float preferredWidth() const = 0;
  virtual float flexibleWidth() const = 0;
  virtual float minHeight() const = 0;
  virtual float preferredHeight() const = 0;
  virtual float flexibleHeight() const = 0;
  virtual int layoutPriority() const = 0;
};

// Sets rects: a group its children's, a self controller its own.
class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
};
class ILayoutGroup : public ILayoutController {};
class ILayoutSelfController : public ILayoutController {};

// An object whose component says so is left out by the group that would arrange it.
class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  virtual bool ignoreLayout() const = 0;
};

// Overrides of the sizes the other components on the object state; -1 leaves a value to them.
class LayoutElement : public Behaviour, public ILayoutElement, public ILayoutIgnorer, public IRectChangeListener {
  ORVAN_TYPE(LayoutElement)
 public:
  void OnRectDimensionsChanged() override {}
  // Moved under another parent: the layout it joins changes.
  void OnCanvasHierarchyChanged() override { SetDirty(); }
  bool ignoreLayout() const override { return ignoreLayout_; }
  void SetIgnoreLayout(bool v);
  float minWidth() const override { return minWidth_; }
  void SetMinWidth(float v) { Set(minWidth_, v); }
  float minHeight() const override { return minHeight_; }
  void SetMinHeight(float v) { Set(minHeight_, v); }
  float preferredWidth() const override { return preferredWidth_; }
  void SetPreferredWidth(float v) { Set(preferredWidth_, v); }
  float preferredHeight() const override { return preferredHeight_; }
  void SetPreferredHeight(float v) { Set(preferredHeight_, v); }
  float flexibleWidth() const override { return flexibleWidth_; }
  void SetFlexibleWidth(float v) { Set(flexibleWidth_, v); }
  float flexibleHeight() const override { return flexibleHeight_; }
  void SetFlexibleHeight(float v) { Set(flexibleHeight_, v); }
  int layoutPriority() const override { return layoutPriority_; }
  void SetLayoutPriority(int v);

 protected:
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }
  void SetDirty();

 private:
  void Set(float& field, float v);
  bool ignoreLayout_ = false;
  float minWidth_ = -1, minHeight_ = -1;
  float preferredWidth_ = -1, preferredHeight_ = -1;
  float flexibleWidth_ = -1, flexibleHeight_ = -1;
  int layoutPriority_ = 1;
};

// The rect node of a component's object; nullptr for objects without one.
RectNode* RectNodeOf(const Component* c);

}  // namespace engine
