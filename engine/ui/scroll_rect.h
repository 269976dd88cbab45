#pragma once
// The scroll view: a content rect moved inside a viewport by dragging, the scroll wheel, its
// scrollbars or code.
//
// Bounds are compared in the viewport's space. A content smaller than the viewport counts as the
// viewport's size (grown about its pivot), so it sits still under Clamped and springs back under
// Elastic. Elastic lets a drag pull past an edge with growing resistance and springs back over
// about `elasticity` seconds; Clamped never leaves the edges; Unrestricted goes anywhere. After a
// drag the content keeps the drag's velocity, multiplied by decelerationRate every second, while
// inertia is on. All motion runs on unscaled frame time in LateUpdate.
#include <functional>
#include <map>

#include "engine/core/scene_object.h"
#include "engine/ui/event_system/event_interfaces.h"
#include "engine/ui/layout/layout_element.h"

namespace engine {

class Camera;
class RectNode;
class Scrollbar;

// Listeners of a scroll rect's position (the normalized position, 0..1 per axis).
class ScrollRectEvent {
 public:
  int AddListener(std::function<void(Vector2)> fn);
  void RemoveListener(int id);
  void RemoveAllListeners();
  void Invoke(Vector2 v);
  size_t count() const { return listeners_.size(); }

 private:
  std::map<int, std::function<void(Vector2)>> listeners_;
  int next_ = 1;
};

// The box of a rect in some space: min and max corners.
struct RectBounds {
  Vector2 min, max;
  Vector2 size() const { return max - min; }
  Vector2 center() const { return (min + max) * 0.5f; }
  bool operator==(const RectBounds&) const = default;
};

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
  ORVAN_TYPE(ScrollRect)
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };

  Ref<RectNode> content;
  Ref<RectNode> viewport;  // none: the scroll rect's own rect is the viewport
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 1;
  ScrollRectEvent onValueChanged;
  // Scrollbars that show the view's place and size along an axis and move it when dragged.
  Ref<Scrollbar> horizontalScrollbar;
  Ref<Scrollbar> verticalScrollbar;

  Vector2 velocity() const { return velocity_; }
  void SetVelocity(Vector2 v) { velocity_ = v; }
  void StopMovement() { velocity_ = {0, 0}; }

  // 0 shows the content's left (bottom) edge, 1 its right (top) edge.
  Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
  void SetNormalizedPosition(Vector2 v);
  float horizontalNormalizedPosition() const { return NormalizedPositionOnAxis(0); }
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedPositionOnAxis(v, 0); }
  float verticalNormalizedPosition() const { return NormalizedPositionOnAxis(1); }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedPositionOnAxis(v, 1); }

  RectNode* viewRect() const;
  // Viewport and content boxes in the viewport's space as of the last update.
  RectBounds viewBounds() const { return viewBounds_; }
  RectBounds contentBounds() const { return contentBounds_; }
  bool dragging() const { return dragging_; }

  // Pointer input, in screen pixels seen through `cam` (none for an overlay canvas). The event
  // system's drag and scroll handlers call these.
  void BeginDrag(Vector2 screenPosition, const Camera* cam);
  void Drag(Vector2 screenPosition, const Camera* cam);
  void EndDrag();
  // A wheel or trackpad step (up is positive y); an axis the view cannot scroll takes the larger
  // component.
  void Scroll(Vector2 scrollDelta);

  // The event system's view: a press stops the motion; the left button drags; the wheel scrolls.
  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override { Scroll(e.scrollDelta); }

  // The frame's motion: spring-back, inertia, clamping, listeners. LateUpdate calls it with the
  // unscaled frame time.
  void Step(float deltaTime);

  // How far the content must move to come back inside the edges after moving by `delta`.
  Vector2 CalculateOffset(Vector2 delta) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  // The viewport's and the content's boxes in the viewport's space, the content grown to at
  // least the viewport's size about its pivot.
  void ComputeBounds(RectBounds& view, RectBounds& content) const;
  void UpdateBounds() { ComputeBounds(viewBounds_, contentBounds_); }
  void SetContentAnchoredPosition(Vector2 p);
  float NormalizedPositionOnAxis(int axis) const;
  void SetNormalizedPositionOnAxis(float value, int axis);
  void EnsureLayoutHasRebuilt() const;
  void UpdatePrevData();
  void UpdateScrollbars();
  void Listen(int axis, Scrollbar* bar);

  Vector2 velocity_;
  bool dragging_ = false;
  bool scrolling_ = false;
  Vector2 pointerStartLocal_;
  Vector2 contentStartPosition_;
  RectBounds viewBounds_, contentBounds_;
  RectBounds prevViewBounds_, prevContentBounds_;
  Vector2 prevPosition_;
  bool hasPrev_ = false;
  // The scrollbar each axis listens to, and the listener's id on it.
  Ref<Scrollbar> listened_[2];
  int listenerIds_[2] = {0, 0};
};

}  // namespace engine
