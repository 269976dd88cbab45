#pragma once
// The nine places a block can sit in a box: text in its rect, children in a layout group.
namespace engine {

enum class TextAnchor {
  UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
  MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
  LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

// 0, 0.5 or 1 along x (axis 0: left to right) or y (axis 1: top to bottom).
inline float TextAnchorFraction(TextAnchor a, int axis) {
  int i = static_cast<int>(a);
  return axis == 0 ? (i % 3) * 0.5f : (i / 3) * 0.5f;
}

}  // namespace engine
