#pragma once
// What the slider and the scrollbar share: the four ways they run, the press that takes their
// handle, and the arrow keys stepping their value.
#include <optional>

#include "engine/ui/axis.h"
#include "engine/ui/event_system/event_data.h"

namespace engine {

class Camera;
class RectNode;

// From the value's start to its end. Scripts see these values both as
// Engine.UI.SliderDirection and as Engine.UI.ScrollbarDirection.
enum class SlideDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

// 0 along x, 1 along y.
constexpr int SlideAxis(SlideDirection d) {
  return d == SlideDirection::LeftToRight || d == SlideDirection::RightToLeft ? 0 : 1;
}
// The value grows right to left or top to bottom.
constexpr bool SlideReversed(SlideDirection d) {
  return d == SlideDirection::RightToLeft || d == SlideDirection::TopToBottom;
}

// Which way an arrow key moves the value of a control that runs in `d`: -1, 1, or 0 for a move
// across it.
float MoveSign(MoveDirection m, SlideDirection d);

// The arrow keys step the control's value by `step` along the way it runs, and use the move; a
// move across it is left to navigation.
template <typename Control>
void StepOnMove(Control& control, AxisEventData& e, SlideDirection d, float step) {
  float sign = MoveSign(e.moveDir, d);
  if (sign == 0) return;
  control.SetValue(control.value() + sign * step);
  e.Use();
}

// Where a press at `screen` took the handle, from its centre ({0, 0} when the point cannot be
// placed in it); nothing when the press is off the handle.
std::optional<Vector2> HandleGrip(const RectNode& handle, Vector2 screen, const Camera* cam);

}  // namespace engine
