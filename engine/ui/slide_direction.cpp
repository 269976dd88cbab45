/*
 * Works out how an arrow key changes a sliding control's value and where a press took hold of its
 * handle.
 */
#include "engine/ui/slide_direction.h"

#include "engine/ui/rect_node.h"

namespace engine {

float MoveSign(MoveDirection m, SlideDirection d) {
  const int axis = SlideAxis(d);
  float sign = 0;
  if (axis == 0 && m == MoveDirection::Left) sign = -1;
  if (axis == 0 && m == MoveDirection::Right) sign = 1;
  if (axis == 1 && m == MoveDirection::Down) sign = -1;
  if (axis == 1 && m == MoveDirection::Up) sign = 1;
  // In RightToLeft a Left move starts as -1 and flips to 1, so the value still grows toward the
  // arrow's side; a move across the axis stays 0.
  return SlideReversed(d) ? -sign : sign;
}

std::optional<Vector2> HandleGrip(const RectNode& handle, Vector2 screen, const Camera* cam) {
  if (!RectUtility::RectangleContainsScreenPoint(handle, screen, cam)) return std::nullopt;
  Vector2 local;
  if (!RectUtility::ScreenPointToLocalPointInRectangle(handle, screen, cam, local)) return Vector2{0, 0};
  Rect hr = handle.rect();
  return local - Vector2{hr.x + hr.width * 0.5f, hr.y + hr.height * 0.5f};
}

}  // namespace engine
