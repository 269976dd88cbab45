#pragma once
// Rectangle clipping: the graphics under a RectMask2D draw only inside its rectangle, and only
// inside the rectangles of every RectMask2D above it (nested ones intersect). A graphic wholly
// outside is culled: drawn by nobody, hit by no ray. No stencil is used, so it costs no extra draws
// and mixes with Mask freely.
//
// The clipping is worked out in the canvas's rebuild, in the root canvas's space (Canvas walks
// the hierarchy); the render layer draws it as a scissor rectangle in the target's pixels (for a
// world space canvas turned away from the screen, the screen box around the rectangle). A canvas
// that overrides the sorting is not clipped by the masks above it.
#include "engine/core/scene_object.h"
#include "engine/ui/event_system/graphic_raycaster.h"

namespace engine {

class RectNode;

class RectMask2D : public Behaviour, public ICanvasRaycastFilter {
  ORVAN_TYPE(RectMask2D)
 public:
  RectNode* rectNode() const;
  // Its rectangle in the space of `worldToCanvas` (the root canvas's): the box of its corners.
  Rect RectIn(const Matrix4x4& worldToCanvas) const;
  // The clip rectangle of the last rebuild in the root canvas's space: its own intersected with
  // those above it. Empty before the first rebuild.
  Rect canvasRect() const { return canvasRect_; }

  // Points outside the rectangle hit nothing under it.
  bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const override;

  // The overlap of two rectangles; empty (zero size) when they do not meet.
  static Rect Intersect(const Rect& a, const Rect& b);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Canvas;
  void Changed();
  Rect canvasRect_;
};

}  // namespace engine
