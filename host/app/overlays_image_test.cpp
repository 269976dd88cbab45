// The debug overlays as the OpenGL backend draws them headless over a camera's picture: the
// memory monitor's grey box and white lines, and GameTool.ShowFPS's counter at its padding. The
// pictures are written to the build folder (overlay_*.png) for a look.
#include <gtest/gtest.h>

#include "engine/render/backend/opengl/testing/gl_screen_test.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/glyph_atlas.h"
#include "engine/ui/testing/system_fonts.h"
#include "host/platform/fps_counter.h"
#include "host/platform/game_tool.h"
#include "host/platform/wx_for_sdk.h"

namespace OrvanClient {
namespace {

// The camera's clear colour under the overlays.
constexpr uint8_t kBackground[3] = {0, 0, 255};

class OverlaysImageTest : public engine::GlScreenTest {
 protected:
  OverlaysImageTest() : GlScreenTest(320, 160, "") {}
  void SetUp() override {
    GlScreenTest::SetUp();
    if (!gl_) return;
    engine::GlyphAtlas::Shared().Reset();
    engine::Font::SetDefault(engine::testing::CjkFont());
    auto* cam = engine::SceneObject::Create("Main")->AddComponent<engine::Camera>();
    cam->clearFlags = engine::Camera::ClearFlags::SolidColor;
    cam->backgroundColor = {0, 0, 1, 1};
  }
  void TearDown() override {
    engine::Font::SetDefault(nullptr);
    engine::CanvasUpdateRegistry::Clear();
    GlScreenTest::TearDown();
  }
  engine::RgbaImage Draw(const std::string& name) {
    Frames(1);
    engine::RgbaImage shot = gl_->ReadScreen();
    std::string err;
    engine::WritePng(std::string(ORVAN_BINARY_DIR) + "/" + name + ".png", shot, &err);
    return shot;
  }
  static const uint8_t* At(const engine::RgbaImage& img, int x, int yFromTop) {
    return &img.pixels[(size_t(yFromTop) * img.width + x) * 4];
  }
  static bool Near(const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
  }
  // Pixels of the area (x0, y0)-(x1, y1) from the top that are at least this light on every channel.
  static int Light(const engine::RgbaImage& img, int x0, int y0, int x1, int y1, int atLeast) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = At(img, x, y);
        n += p[0] >= atLeast && p[1] >= atLeast && p[2] >= atLeast;
      }
    return n;
  }
};

TEST_F(OverlaysImageTest, MemoryMonitorBoxAndLines) {
  auto* m = engine::SceneObject::Create("monitor")->AddComponent<WebGLMemoryMonitor>();
  m->Refresh();
  const engine::RgbaImage shot = Draw("overlay_memory_monitor");
  const engine::RectNode* box = static_cast<engine::RectNode*>(m->screenLabel().box()->node());
  const int right = 10 + int(box->sizeDelta().x), bottom = 10 + int(box->sizeDelta().y);
  ASSERT_LT(right, 320);
  ASSERT_LT(bottom, 160);
  // 0.2 grey at 0.8 over the blue: (41, 41, 92); outside the box the camera's blue
  EXPECT_TRUE(Near(At(shot, 12, 12), 41, 41, 92)) << int(At(shot, 12, 12)[0]) << "," << int(At(shot, 12, 12)[2]);
  EXPECT_TRUE(Near(At(shot, right - 3, bottom - 3), 41, 41, 92));
  EXPECT_TRUE(Near(At(shot, 8, 8), kBackground[0], kBackground[1], kBackground[2]));
  EXPECT_TRUE(Near(At(shot, right + 2, 12), kBackground[0], kBackground[1], kBackground[2]));
  // white lines inside, from (20, 20), none in the margin above them
  EXPECT_GT(Light(shot, 20, 20, right - 10, bottom - 10, 200), 100);
  EXPECT_EQ(Light(shot, 10, 10, right, 19, 200), 0);
}

TEST_F(OverlaysImageTest, ShowFPSCounterAtItsPadding) {
  GameTool::ShowFPS(true);
  Frames(30);
  const engine::RgbaImage shot = Draw("overlay_fps");
  auto* counter = engine::SceneObject::Find("FPSCounter")->GetComponent<FPSCounter>();
  ASSERT_EQ(counter->Describe().rfind("FPS: ", 0), 0u);
  const engine::RectNode* box = static_cast<engine::RectNode*>(counter->screenLabel().box()->node());
  const int right = 46 + int(box->sizeDelta().x), bottom = 6 + int(box->sizeDelta().y);
  // black at 0.6 over the blue: (0, 0, 102); green text inside; blue left of the padding
  EXPECT_TRUE(Near(At(shot, 47, 7), 0, 0, 102));
  EXPECT_TRUE(Near(At(shot, 40, 20), kBackground[0], kBackground[1], kBackground[2]));
  int green = 0;
  for (int y = 10; y < bottom - 4; ++y)
    for (int x = 50; x < right - 4; ++x) green += At(shot, x, y)[1] > 180 && At(shot, x, y)[0] < 140;
  EXPECT_GT(green, 50);
  GameTool::ShowFPS(false);
  const engine::RgbaImage hidden = Draw("overlay_fps_hidden");
  EXPECT_TRUE(Near(At(hidden, 47, 7), kBackground[0], kBackground[1], kBackground[2]));
}

}  // namespace
}  // namespace OrvanClient
