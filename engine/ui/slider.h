#pragma once
// Slider: a value between minValue and maxValue (whole numbers when asked), shown by a fill rect
// stretched from the start edge to the value and a handle rect at the value, along the slider's
// direction. The pointer drags it (a press off the handle jumps there first); the arrows of the
// keyboard step it while selected.
#include "engine/ui/selectable.h"
#include "engine/ui/slide_direction.h"

namespace engine {

class Camera;
class RectNode;

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler, public IMoveHandler {
  ORVAN_TYPE(Slider)
 public:
  using Direction = SlideDirection;

  Ref<RectNode> fillRect;
  Ref<RectNode> handleRect;
  void SetFillRect(RectNode* r);
  void SetHandleRect(RectNode* r);

  Direction direction() const { return direction_; }
  void SetDirection(Direction d);
  float minValue() const { return minValue_; }
  void SetMinValue(float v);
  float maxValue() const { return maxValue_; }
  void SetMaxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void SetWholeNumbers(bool on);

  // Clamped to the limits, rounded when whole numbers; listeners hear each change.
  float value() const;
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  // 0 at minValue, 1 at maxValue (0 when the limits are equal).
  float normalizedValue() const;
  void SetNormalizedValue(float v);

  ListenerList<float> onValueChanged;

  // Lays out the fill and handle for the value (done on every change).
  void UpdateVisuals();

  void OnPointerDown(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
  void OnMove(AxisEventData& e) override;

 protected:
  void OnEnable() override;

 private:
  float ClampValue(float v) const;
  void Set(float v, bool notify);
  void UpdateDrag(Vector2 screenPoint, const Camera* cam);
  float stepSize() const { return wholeNumbers_ ? 1.f : (maxValue_ - minValue_) * 0.1f; }

  Direction direction_ = Direction::LeftToRight;
  float minValue_ = 0, maxValue_ = 1;
  bool wholeNumbers_ = false;
  float value_ = 0;
  Vector2 offset_;  // where on the handle the press took it, so that it does not jump
};

}  // namespace engine
