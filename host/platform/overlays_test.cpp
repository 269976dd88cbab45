// The two debug overlays drawn with the UI toolkit over every camera: GameTool.ShowFPS's
// frame-rate counter and the web build's memory monitor (where their box and label sit, what
// they say, and that the counter is one instance that survives scene loads).
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/ui/canvas.h"
#include "engine/ui/glyph_atlas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/testing/system_fonts.h"
#include "engine/ui/text.h"
#include "host/platform/fps_counter.h"
#include "host/platform/game_tool.h"
#include "host/platform/wx_for_sdk.h"

namespace OrvanClient {
namespace {

class OverlaysTest : public engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::GlyphAtlas::Shared().Reset();
    engine::Font::SetDefault(engine::testing::CjkFont());
  }
  void TearDown() override {
    engine::Font::SetDefault(nullptr);
    engine::CanvasUpdateRegistry::Clear();
    EngineTest::TearDown();
  }
  static engine::RectNode* RectOf(const engine::Component* c) { return static_cast<engine::RectNode*>(c->node()); }
  // Upper-left corner in screen pixels from the screen's upper-left corner, y down, and size.
  static engine::Rect Place(const engine::Component* c) {
    const engine::RectNode* r = RectOf(c);
    return {r->anchoredPosition().x, -r->anchoredPosition().y, r->sizeDelta().x, r->sizeDelta().y};
  }
  static void ExpectOverlay(const ScreenLabel& l) {
    ASSERT_TRUE(l.canvas() && l.box() && l.label());
    EXPECT_EQ(l.canvas()->renderMode(), engine::Canvas::RenderMode::ScreenSpaceOverlay);
    EXPECT_TRUE(l.canvas()->isRootCanvas());
    for (const engine::Component* c : {static_cast<const engine::Component*>(l.box()), static_cast<const engine::Component*>(l.label())}) {
      EXPECT_EQ(RectOf(c)->anchorMin(), engine::Vector2(0, 1));
      EXPECT_EQ(RectOf(c)->pivot(), engine::Vector2(0, 1));
    }
  }
};

TEST_F(OverlaysTest, ShowFPSShowsOneCounterAtItsPaddingWithoutDeviceInformation) {
  GameTool::ShowFPS(true);
  engine::SceneObject* obj = engine::SceneObject::Find("FPSCounter");
  ASSERT_TRUE(obj);
  auto* counter = obj->GetComponent<FPSCounter>();
  ASSERT_TRUE(counter);
  EXPECT_EQ(obj->scene(), engine::SceneManager::persistentScene());
  EXPECT_TRUE(obj->activeInHierarchy());
  EXPECT_FALSE(counter->showDeviceInfo);
  const ScreenLabel& l = counter->screenLabel();
  ExpectOverlay(l);
  EXPECT_EQ(l.label()->text(), "FPS: --");  // no full half second yet

  Frames(30);  // 0.02 s each: past the first half second
  EXPECT_FLOAT_EQ(counter->fps, 50);
  EXPECT_EQ(l.label()->text(), "FPS: 50.0 (20.0 ms)");
  const engine::Rect text = Place(l.label()), box = Place(l.box());
  EXPECT_EQ(text.x, 50);
  EXPECT_EQ(text.y, 10);
  EXPECT_GT(text.width, 100);  // one line of sixteen-pixel text
  EXPECT_GT(text.height, 10);
  EXPECT_LT(text.height, 30);
  EXPECT_EQ(box.x, 46);
  EXPECT_EQ(box.width, text.width + 8);
  EXPECT_EQ(box.height, text.height + 8);

  counter->showDeviceInfo = true;  // the section ShowFPS turns off: the screen and the frame rate asked for
  counter->Refresh();
  EXPECT_NE(l.label()->text().find("\nScreen: "), std::string::npos) << l.label()->text();

  GameTool::ShowFPS(false);
  EXPECT_FALSE(obj->activeInHierarchy());
  engine::SceneManager::LoadScene("next");
  GameTool::ShowFPS(true);
  EXPECT_EQ(engine::SceneObject::Find("FPSCounter"), obj) << "one instance, kept across scene loads";
  EXPECT_TRUE(obj->activeInHierarchy());
  EXPECT_EQ(l.label()->text().find("Screen"), std::string::npos);
}

TEST_F(OverlaysTest, MemoryMonitorDrawsItsLinesWhiteInAGreyBoxTwentyPixelsLarger) {
  auto* m = engine::SceneObject::Create("monitor")->AddComponent<WebGLMemoryMonitor>();
  const ScreenLabel& l = m->screenLabel();
  ExpectOverlay(l);
  EXPECT_EQ(l.label()->text(), "");
  Frames(55);  // past one second
  ASSERT_NE(m->display, "");
  EXPECT_EQ(l.label()->text(), m->display);
  EXPECT_EQ(l.label()->color(), engine::Color(1, 1, 1, 1));
  EXPECT_EQ(l.box()->color(), engine::Color(0.2f, 0.2f, 0.2f, 0.8f));
  const engine::Rect text = Place(l.label()), box = Place(l.box());
  EXPECT_EQ(text.x, 20);
  EXPECT_EQ(text.y, 20);
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.y, 10);
  EXPECT_FLOAT_EQ(box.width, text.width + 20);
  EXPECT_FLOAT_EQ(box.height, text.height + 20);
  EXPECT_GT(text.height, 3 * 16) << "four lines";
  EXPECT_FLOAT_EQ(text.width, l.label()->preferredWidth());
}

}  // namespace
}  // namespace OrvanClient
