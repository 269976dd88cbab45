#pragma once
// Sizes its own rect to the min or preferred size its object's layout elements state (a text, a
// layout group), per axis; the anchors are kept, so the size is what the rect ends up with.
#include "engine/ui/layout/layout_element.h"
#include "engine/ui/rect_node.h"

namespace engine {

class ContentSizeFitter : public Behaviour, public ILayoutSelfController, public IRectChangeListener {
  ORVAN_TYPE(ContentSizeFitter)
 public:
  void OnRectDimensionsChanged() override { SetDirty(); }
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

  FitMode horizontalFit() const { return fit_[0]; }
  void SetHorizontalFit(FitMode m);
  FitMode verticalFit() const { return fit_[1]; }
  void SetVerticalFit(FitMode m);

  void SetLayoutHorizontal() override { FitAlongAxis(0); }
  void SetLayoutVertical() override { FitAlongAxis(1); }

 protected:
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }

 private:
  void FitAlongAxis(int axis);
  void SetDirty();
  FitMode fit_[2] = {FitMode::Unconstrained, FitMode::Unconstrained};
};

}  // namespace engine
