#pragma once
// Scrollbar: a handle of `size` (a fraction of the track) at `value` (0..1) along its direction,
// in `numberOfSteps` steps when more than one. Dragging the handle moves the value; a press on
// the track beside the handle pages the value one handle size towards the pointer.
#include "engine/ui/selectable.h"
#include "engine/ui/slide_direction.h"

namespace engine {

class Camera;
class RectNode;

class Scrollbar : public Selectable,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IInitializePotentialDragHandler,
                  public IMoveHandler {
  ORVAN_TYPE(Scrollbar)
 public:
  using Direction = SlideDirection;

  Ref<RectNode> handleRect;
  void SetHandleRect(RectNode* r);
  Direction direction() const { return direction_; }
  void SetDirection(Direction d);

  float value() const;  // stepped when numberOfSteps > 1
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float size() const { return size_; }
  void SetSize(float s);
  int numberOfSteps() const { return steps_; }
  void SetNumberOfSteps(int n);

  ListenerList<float> onValueChanged;

  void UpdateVisuals();

  void OnPointerDown(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
  void OnMove(AxisEventData& e) override;

 protected:
  void OnEnable() override;

 private:
  RectNode* container() const;
  void Set(float v, bool notify);
  void UpdateDrag(Vector2 screenPoint, const Camera* cam);
  float stepSize() const { return steps_ > 1 ? 1.f / float(steps_ - 1) : 0.1f; }

  Direction direction_ = Direction::LeftToRight;
  float value_ = 0;
  float size_ = 0.2f;
  int steps_ = 0;
  Vector2 offset_;
  bool draggingHandle_ = false;
};

}  // namespace engine
