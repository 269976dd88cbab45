#pragma once
// A component for canvases placed by scenes or templates: keeps the canvas scaler on its own
// object matched to the screen (height when the screen is wider than the reference aspect,
// else width), checking the screen size every frame.
#include "engine/core/scene_object.h"

namespace engine {
class CanvasScaler;
}

namespace OrvanClient {

class GameAdapter : public engine::Behaviour {
  ORVAN_TYPE(GameAdapter)
 public:
  float _pixelW = 1920, _pixelH = 960;  // the reference size

 protected:
  void Start() override;
  void Update() override;

 private:
  void Apply();
  engine::Ref<engine::CanvasScaler> _scaler;
  int32_t _screenW = 0, _screenH = 0;
  float _factor = 0;
};

}  // namespace OrvanClient
