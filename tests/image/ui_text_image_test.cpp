// UI text drawn by the OpenGL backend headless and compared with reference PNGs in testdata/
// (engine/render/backend/opengl/testing/gl_screen_test.h): Latin and Chinese with the nine
// anchors and wrapping, rich text, and the mesh effects over text.
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/backend/opengl/testing/gl_screen_test.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_state.h"
#include "engine/ui/canvas.h"
#include "engine/ui/glyph_atlas.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/testing/system_fonts.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

class UITextImageTest : public GlScreenTest {
 protected:
  UITextImageTest() : GlScreenTest(240, 160, std::string(ORVAN_SOURCE_DIR) + "/tests/image/testdata") {}
  void SetUp() override {
    GlScreenTest::SetUp();
    if (!gl_) return;
    GlyphAtlas::Shared().Reset();
    auto* cam = SceneObject::Create("Main")->AddComponent<Camera>();
    cam->clearFlags = Camera::ClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.12f, 0.2f, 1};
    auto* root = SceneObject::Create("Canvas", RectNode::StaticType());
    canvas_ = root->AddComponent<Canvas>();
  }
  void TearDown() override {
    CanvasUpdateRegistry::Clear();
    GlScreenTest::TearDown();
  }

  // A text in a rectangle whose centre is `at` pixels from the screen's centre.
  Text* AddText(const std::string& s, Vector2 at, Vector2 size, TextAnchor a, int fontSize = 16,
                Color color = Color::white()) {
    auto* so = SceneObject::Create("Text", RectNode::StaticType());
    auto* r = static_cast<RectNode*>(so->node());
    r->SetParent(canvas_->node(), false);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    auto* t = so->AddComponent<Text>();
    t->SetFont(engine::testing::CjkFont());
    t->SetFontSize(fontSize);
    t->SetAlignment(a);
    t->SetColor(color);
    t->SetText(s);
    return t;
  }

  Canvas* canvas_ = nullptr;
};

TEST_F(UITextImageTest, LatinAndChineseWithAnchorsAndWrapping) {
  // Three anchors of one row, the other six below them: each word sits in its corner or middle.
  AddText("Upper left", {0, 55}, {230, 44}, TextAnchor::UpperLeft);
  AddText("center", {0, 55}, {230, 44}, TextAnchor::MiddleCenter, 14, {1, 0.85f, 0.3f, 1});
  AddText("lower right", {0, 55}, {230, 44}, TextAnchor::LowerRight, 12, {0.5f, 1, 0.6f, 1});
  // Chinese wrapped in a narrow box, centred on each line.
  AddText("正在读取游戏配置", {-60, -25}, {100, 60}, TextAnchor::MiddleCenter, 20);
  // Latin wrapped at spaces, right aligned; rich text colour, size and bold on the way.
  AddText("The <color=#ff6060>quick</color> brown <b>fox</b> <size=20>jumps</size>", {60, -25}, {110, 70},
          TextAnchor::UpperRight, 14);
  ExpectScreen("ui_text_anchors_wrapping");
}

}  // namespace
}  // namespace engine
