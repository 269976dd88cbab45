#pragma once
// The node of a UI object: a rectangle placed against its parent's rectangle.
//
// anchorMin and anchorMax are fractions of the parent's rectangle; when they differ along an axis
// the rectangle stretches with the parent along it. sizeDelta is the size beyond the anchors'
// span, pivot the fixed point (fraction of the own rectangle) that anchoredPosition places
// relative to the anchors' reference point. The node's localPosition follows from these and the
// parent's rectangle; a localPosition set directly moves anchoredPosition with it.
#include <array>
#include <vector>

#include "engine/core/scene_object.h"

namespace engine {

class Camera;

// Told when the rectangle of the node of its object changes size, pivot or anchors (its own or
// through a parent); graphics and layout listen.
class IRectChangeListener {
 public:
  virtual ~IRectChangeListener() = default;
  virtual void OnRectDimensionsChanged() = 0;
  // The node or an ancestor changed parent, or a canvas above was enabled or disabled.
  virtual void OnCanvasHierarchyChanged() {}
};

class RectNode : public Node {
  ORVAN_TYPE(RectNode)
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

  Vector2 anchorMin() const { return anchorMin_; }
  void SetAnchorMin(Vector2 v);
  Vector2 anchorMax() const { return anchorMax_; }
  void SetAnchorMax(Vector2 v);
  Vector2 anchoredPosition() const { return anchoredPosition_; }
  void SetAnchoredPosition(Vector2 v);
  Vector3 anchoredPosition3D() const;
  void SetAnchoredPosition3D(Vector3 v);
  Vector2 sizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(Vector2 v);
  Vector2 pivot() const { return pivot_; }
  void SetPivot(Vector2 v);
  // The lower-left and upper-right corners relative to the anchors' corners.
  Vector2 offsetMin() const;
  void SetOffsetMin(Vector2 v);
  Vector2 offsetMax() const;
  void SetOffsetMax(Vector2 v);

  // The rectangle in the node's own space (the pivot at the origin).
  Rect rect() const;
  // Corners in local / world space: bottom left, top left, top right, bottom right.
  std::array<Vector3, 4> GetLocalCorners() const;
  std::array<Vector3, 4> GetWorldCorners() const;

  // Sets the size along an axis keeping the anchors (what layout groups drive).
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Anchors to one parent edge, `inset` from it, `size` long along that axis.
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

  // The parent's rectangle when the parent is a rect node; empty otherwise.
  Rect parentRect() const;
  RectNode* parentRectNode() const;

  // Bumped on every change of size, pivot or anchors of this node or an ancestor.
  uint64_t dimensionsVersion() const { return dimensionsVersion_; }
  // Marks the layout of this node for a rebuild; the layout system installs the handler (nothing
  // happens without one).
  static void MarkLayoutForRebuild(RectNode* r);
  static void SetLayoutRebuildHandler(void (*handler)(RectNode*));
  // Tells the listeners of this subtree that the canvas hierarchy above them changed.
  void NotifyCanvasHierarchyChanged();

 protected:
  void OnPlacementChanged() override;
  void OnParentChanged() override;

 private:
  Vector2 anchorReference() const;
  // Puts localPosition where anchoredPosition says, against the current parent rectangle.
  void ApplyPosition();
  // Size, pivot or anchors changed: children follow, listeners hear.
  void DimensionsChanged();

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 anchoredPosition_;
  Vector2 sizeDelta_{100, 100};
  Vector2 pivot_{0.5f, 0.5f};
  Vector3 appliedLocal_;  // the localPosition this node last set, to notice one set directly
  bool applying_ = false;
  ObjectHandle layoutParent_;  // the parent rect when it last changed: its layout loses a child
  uint64_t dimensionsVersion_ = 0;
};

// Screen points against rectangles: pixels of the screen with (0, 0) at the bottom left. A null
// camera means a screen space overlay canvas (world space is screen pixels).
struct RectUtility {
  // The ray through a screen point: from the camera, or straight into the screen without one.
  static Ray ScreenPointToRay(const Camera* cam, Vector2 screenPoint);
  // The point in the rectangle's plane hit by the ray through screenPoint, in world space; false
  // when the ray runs along the plane or away from it.
  static bool ScreenPointToWorldPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector3& worldPoint);
  // The same point in the rect node's local space (x, y).
  static bool ScreenPointToLocalPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector2& localPoint);
  static bool RectangleContainsScreenPoint(const RectNode& rect, Vector2 screenPoint, const Camera* cam = nullptr);
  static Vector2 WorldToScreenPoint(const Camera* cam, Vector3 worldPoint);
};

}  // namespace engine
