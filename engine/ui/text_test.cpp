/*
 * Drives text components through a canvas the way a frame would: the fixture makes a canvas, a
 * helper adds a text under it, and a registry update lays it out and hands the mesh to its canvas
 * renderer. Setters only take effect in the mesh at the next update, so tests change, rebuild,
 * then look. The atlas and default font outlive a test and have to be restored.
 */
#include "engine/ui/text.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/mesh.h"
#include "engine/ui/canvas.h"
#include "engine/ui/glyph_atlas.h"
#include "engine/ui/layout/content_size_fitter.h"
#include "engine/ui/testing/system_fonts.h"

namespace engine {
namespace {

using engine::testing::CjkFont;

class TextTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetScreenSize(400, 300);
    auto* root = SceneObject::Create("Canvas", RectNode::StaticType());
    canvas_ = root->AddComponent<Canvas>();
  }
  // A default font left behind would make the test without any font draw something.
  void TearDown() override {
    Font::SetDefault(nullptr);
    CanvasUpdateRegistry::Clear();
    EngineTest::TearDown();
  }
  // Sets the font explicitly, because the fixture provides no default. The size is in canvas
  // units.
  Text* AddText(const std::string& s, Vector2 size = {200, 100}) {
    auto* so = SceneObject::Create("Text", RectNode::StaticType());
    so->node()->SetParent(canvas_->node(), false);
    static_cast<RectNode*>(so->node())->SetSizeDelta(size);
    auto* t = so->AddComponent<Text>();
    t->SetFont(CjkFont());
    t->SetFontSize(20);
    t->SetText(s);
    return t;
  }
  // A missing mesh reads as an empty one, so tests can simply expect zero vertices. The reference
  // does not keep the mesh alive: fetch it again after a rebuild.
  static const Mesh& MeshOf(Text* t) {
    static const Mesh empty;
    auto m = t->canvasRenderer()->GetMesh();
    return m ? *m : empty;
  }
  static void Rebuild() { CanvasUpdateRegistry::PerformUpdate(); }
  Canvas* canvas_ = nullptr;
};

TEST_F(TextTest, MeshHasFourVerticesPerCharacterInUnitsAndIsKeptUntilSomethingChanges) {
  canvas_->SetScaleFactor(2);
  Text* t = AddText("Hi 正在\n!");
  Rebuild();
  const Mesh& m = MeshOf(t);
  ASSERT_EQ(m.vertexCount(), 7 * 4);
  const std::vector<int32_t> tris = m.triangles();
  // Two triangles per character sharing the diagonal 0-2, also for the space and the line break: 7
  // * 6 = 42 indices.
  ASSERT_EQ(tris.size(), size_t(7 * 6));
  EXPECT_EQ(std::vector<int32_t>(tris.begin(), tris.begin() + 6), (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
  // The generator works in pixels (twice the units here); the mesh is in units.
  const auto& gen = t->cachedTextGenerator().verts();
  for (int i = 0; i < m.vertexCount(); ++i) {
    EXPECT_EQ(m.vertices[size_t(i)].x, gen[size_t(i)].position.x / 2) << i;
    EXPECT_EQ(m.uv[size_t(i)], gen[size_t(i)].uv0) << i;
  }
  EXPECT_EQ(t->mainTexture(), GlyphAtlas::Shared().texture());

  // Neither an idle update nor setting an equal text may rebuild the vertices.
  const int built = t->vertexRebuilds();
  Rebuild();
  t->SetText("Hi 正在\n!");
  Rebuild();
  EXPECT_EQ(t->vertexRebuilds(), built);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The changes add up on one text, each differing from the value before it, and each must cost
  // exactly one rebuild. At the end the text is still "other", hence 5 * 4 vertices.
  const Change changes[] = {
      {"text", [&] { t->SetText("other"); }},
      {"size", [&] { t->SetFontSize(30); }},
      {"rect", [&] { static_cast<RectNode*>(t->node())->SetSizeDelta({150, 100}); }},
      {"alignment", [&] { t->SetAlignment(TextAnchor::LowerRight); }},
      {"colour", [&] { t->SetColor({1, 0, 0, 1}); }},
  };
  for (const auto& c : changes) {
    const int before = t->vertexRebuilds();
    c.apply();
    Rebuild();
    EXPECT_EQ(t->vertexRebuilds(), before + 1) << c.what;
  }
  EXPECT_EQ(MeshOf(t).colors[0], Color(1, 0, 0, 1));
  EXPECT_EQ(MeshOf(t).vertexCount(), 5 * 4);
}

TEST_F(TextTest, PreferredSizeIsInUnitsAndWrapsAtTheRectWidth) {
  Text* t = AddText("aaa bbb ccc");
  const float w = t->preferredWidth(), h = t->preferredHeight();
  EXPECT_GT(w, 50);
  canvas_->SetScaleFactor(2);
  // Pixels double at scale 2 and are divided back, so the size in units hardly moves.
  EXPECT_NEAR(t->preferredWidth(), w, 2.0f);
  // Half the width forces at least two lines, which clears the factor of 1.5.
  static_cast<RectNode*>(t->node())->SetSizeDelta({w / 2, 100});
  EXPECT_GT(t->preferredHeight(), h * 1.5f);
}

TEST_F(TextTest, ASizeFitterMakesTheRectTheTextsPreferredSizeAndFollowsItsChanges) {
  Text* t = AddText("short");
  auto* fit = t->sceneObject()->AddComponent<ContentSizeFitter>();
  fit->SetHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
  fit->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
  Rebuild();
  auto* rect = static_cast<RectNode*>(t->node());
  const float shortWidth = rect->rect().width;
  EXPECT_NEAR(shortWidth, t->preferredWidth(), 0.01f);
  EXPECT_NEAR(rect->rect().height, t->preferredHeight(), 0.01f);
  t->SetText("a much longer line");
  Rebuild();
  EXPECT_GT(rect->rect().width, shortWidth * 2);
  EXPECT_NEAR(rect->rect().width, t->preferredWidth(), 0.01f);
}

TEST_F(TextTest, WithoutAFontTheDefaultDrawsAndWithoutEitherNothing) {
  Text* t = AddText("正在读取游戏配置");
  t->SetFont(nullptr);
  Rebuild();
  EXPECT_EQ(MeshOf(t).vertexCount(), 0);
  Font::SetDefault(CjkFont());
  // The changed text is what asks for the new layout here.
  t->SetText("正在加载游戏资源");
  Rebuild();
  EXPECT_EQ(MeshOf(t).vertexCount(), 8 * 4);
  EXPECT_GT(MeshOf(t).vertices[2].x, MeshOf(t).vertices[0].x);
}

TEST_F(TextTest, AtlasGrowthLaysEarlierTextsOutAgainInTheSameRebuild) {
  GlyphAtlas::Shared().Reset(64, 1024);
  Text* first = AddText("A");
  Rebuild();
  const uint32_t gen = GlyphAtlas::Shared().generation();
  // "AB" is laid out on the small atlas. The twelve glyphs at size 40 need roughly 19200 pixels
  // against 4096, so the atlas grows afterwards and the first text's coordinates go stale.
  first->SetText("AB");  // rebuilt in the same pass, before the text that grows the atlas
  Text* second = AddText("正在读取游戏配置加载资源");
  second->SetFontSize(40);
  Rebuild();
  ASSERT_NE(GlyphAtlas::Shared().generation(), gen);
  for (Text* t : {first, second}) {
    TextGenerator fresh;
    // Laid out after the growth, so its coordinates are current. The extents repeat the default
    // size in AddText.
    ASSERT_TRUE(fresh.Populate(t->text(), t->GetGenerationSettings({200, 100})));
    const Mesh& m = MeshOf(t);
    ASSERT_EQ(m.vertexCount(), fresh.vertexCount());
    for (int i = 0; i < m.vertexCount(); ++i) EXPECT_EQ(m.uv[size_t(i)], fresh.verts()[size_t(i)].uv0) << t->text() << i;
  }
  GlyphAtlas::Shared().Reset();
}

// A refused value leaves the old one in place and is not clamped: the anchor stays at its default
// and the size at the 20 from AddText.
TEST_F(TextTest, SettingsOutsideTheirRangeAreRefused) {
  Text* t = AddText("x");
  t->SetAlignment(TextAnchor(42));
  EXPECT_EQ(t->alignment(), TextAnchor::UpperLeft);
  t->SetFontSize(-3);
  EXPECT_EQ(t->fontSize(), 20);
}

}  // namespace
}  // namespace engine
