#pragma once
// One axis of a vector: 0 is x (the width), 1 is y (the height).
#include "engine/math/math.h"

namespace engine {

inline float AxisValue(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
inline float AxisValue(Vector3 v, int axis) { return axis == 0 ? v.x : v.y; }
inline float& AxisSlot(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

}  // namespace engine
