#include "host/platform/fps_counter.h"

#include <cstdio>

#include "engine/core/application.h"
#include "engine/core/time.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(FPSCounter, engine::Behaviour, "OrvanClient.FPSCounter", [](auto& t) {
  t.Field("shown", &FPSCounter::shown);
  t.Field("showDeviceInfo", &FPSCounter::showDeviceInfo);
  t.Field("padding", &FPSCounter::padding);
})

void FPSCounter::Awake() {
  label_.Build(sceneObject(), "FPSLabel", engine::Color(0.4f, 1, 0.4f, 1), engine::Color(0, 0, 0, 0.6f));
  Refresh();
}

void FPSCounter::Update() {
  // Unscaled game time, so that a paused or slowed game still shows its real frame rate and a
  // fixed step gives a steady figure.
  // The first frame of a run has taken no time yet: counting it would raise the first figure.
  const float dt = engine::Time::unscaledDeltaTime();
  if (dt <= 0) return;
  ++frames_;
  elapsed_ += dt;
  if (elapsed_ >= kWindowSeconds) {
    fps = static_cast<float>(frames_ / elapsed_);
    frames_ = 0;
    elapsed_ = 0;
  }
  Refresh();
}

std::string FPSCounter::Describe() const {
  char line[96];
  if (fps > 0)
    std::snprintf(line, sizeof line, "FPS: %.1f (%.1f ms)", fps, 1000.0 / fps);
  else
    std::snprintf(line, sizeof line, "FPS: --");
  std::string out = line;
  if (showDeviceInfo) {
    std::snprintf(line, sizeof line, "\nScreen: %dx%d\nTarget frame rate: %d", engine::Application::screenWidth(),
                  engine::Application::screenHeight(), engine::Time::targetFrameRate());
    out += line;
  }
  return out;
}

void FPSCounter::Refresh() { label_.Show(Describe(), padding, 4); }

}  // namespace OrvanClient
