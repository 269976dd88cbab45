/*
 * Switches a canvas scaler between matching height and matching width, once in Start and again
 * whenever Update sees that the screen size has changed.
 */
#include "host/ui/game_adapter.h"

#include "engine/core/application.h"
#include "engine/ui/canvas.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(GameAdapter, engine::Behaviour, "OrvanClient.GameAdapter", [](auto& t) {
  t.Field("_pixelW", &GameAdapter::_pixelW);
  t.Field("_pixelH", &GameAdapter::_pixelH);
})

void GameAdapter::Start() {
  _screenW = engine::Application::screenWidth();
  _screenH = engine::Application::screenHeight();
  _factor = _pixelW / _pixelH;
  _scaler = sceneObject()->GetComponent<engine::CanvasScaler>();
  Apply();
}

void GameAdapter::Update() {
  const int32_t w = engine::Application::screenWidth(), h = engine::Application::screenHeight();
  if (w == _screenW && h == _screenH) return;
  _screenW = w;
  _screenH = h;
  Apply();
}

// With the default 1920 x 960 the factor is 2: a 2400 x 1080 screen (2.22) gives 1, while 1920 x
// 1080 (1.78) gives 0.
void GameAdapter::Apply() {
  if (auto* scaler = _scaler.get())
    scaler->matchWidthOrHeight = _factor < static_cast<float>(_screenW) / static_cast<float>(_screenH) ? 1.f : 0.f;
}

}  // namespace OrvanClient
