/*
 * Fits a rect to its content: changing a mode only marks the layout for a rebuild, and the size is
 * written when SetLayoutHorizontal and SetLayoutVertical call FitAlongAxis.
 */
#include "engine/ui/layout/content_size_fitter.h"

#include "engine/ui/layout/layout_rebuilder.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(ContentSizeFitter, Behaviour, "Engine.UI.ContentSizeFitter", [](auto& t) {
  t.Property("horizontalFit", &ContentSizeFitter::horizontalFit, &ContentSizeFitter::SetHorizontalFit);
  t.Property("verticalFit", &ContentSizeFitter::verticalFit, &ContentSizeFitter::SetVerticalFit);
})

void ContentSizeFitter::SetHorizontalFit(FitMode m) {
  // Setting the same mode again asks for no rebuild.
  if (fit_[0] == m) return;
  fit_[0] = m;
  SetDirty();
}

void ContentSizeFitter::SetVerticalFit(FitMode m) {
  if (fit_[1] == m) return;
  fit_[1] = m;
  SetDirty();
}

void ContentSizeFitter::FitAlongAxis(int axis) {
  RectNode* rect = RectNodeOf(this);
  // An unconstrained axis is not written at all, so it keeps its size.
  if (!rect || fit_[axis] == FitMode::Unconstrained) return;
  float size = fit_[axis] == FitMode::MinSize ? LayoutUtility::GetMinSize(rect, axis)
                                              : LayoutUtility::GetPreferredSize(rect, axis);
  // The cast needs RectNode::Axis to number the axes as fit_ does.
  rect->SetSizeWithCurrentAnchors(static_cast<RectNode::Axis>(axis), size);
}

void ContentSizeFitter::SetDirty() { LayoutRebuilder::MarkLayoutForRebuild(RectNodeOf(this)); }

}  // namespace engine
