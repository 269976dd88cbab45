#pragma once
// The frame-rate counter overlay that GameTool.ShowFPS puts over the screen: the frames per
// second of the last half second of unscaled time (and the frame's time), with an optional
// device-information section below, in a box at `padding` pixels from the screen's upper-left
// corner.
#include <string>

#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "host/platform/screen_label.h"

namespace OrvanClient {

class FPSCounter : public engine::Behaviour {
  ORVAN_TYPE(FPSCounter)
 public:
  static constexpr double kWindowSeconds = 0.5;

  bool shown = false;
  bool showDeviceInfo = true;
  engine::Vector2 padding{0, 0};
  float fps = 0;  // of the last full window; 0 until one has passed

  // What the overlay shows now.
  std::string Describe() const;
  // Shows Describe() where `padding` says (each frame does; a change of settings calls it at once).
  void Refresh();
  const ScreenLabel& screenLabel() const { return label_; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  ScreenLabel label_;
  int frames_ = 0;
  double elapsed_ = 0;
};

}  // namespace OrvanClient
