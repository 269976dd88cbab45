#pragma once
#include "engine/core/scene_object.h"

namespace engine {

class Camera : public Behaviour {
  ORVAN_TYPE(Camera)
 public:
  enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
  Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
  ClearFlags clearFlags = ClearFlags::Skybox;
  float depth = 0;
  int cullingMask = -1;
  bool orthographic = false;
  float orthographicSize = 5;
  float fieldOfView = 60;
  float nearClipPlane = 0.3f, farClipPlane = 1000;
};

}  // namespace engine
