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

  // The camera draws to the whole screen (Application's screen size, in pixels).
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;
  // The ray from the camera through a screen point (pixels, origin at the bottom left; z is not
  // used): it starts on the near plane; an orthographic camera's rays all run along its forward.
  Ray ScreenPointToRay(Vector3 screenPoint) const;
};

}  // namespace engine
