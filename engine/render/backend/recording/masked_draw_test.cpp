// Masked canvas renderers as the render layer hands them over: the stencil state of each draw, the
// mask's second draw after what it masks, and clip rectangles as scissor rectangles in pixels.
#include <gtest/gtest.h>

#include "engine/render/backend/recording/testing/render_test_support.h"
#include "engine/render/canvas_renderer.h"

namespace engine {
namespace {

class MaskedDrawTest : public RenderTest {
 protected:
  // An overlay canvas renderer: a unit quad scaled to w x h pixels, centred at (x, y).
  CanvasRenderer* Add(const char* name, int order, float x = 100, float y = 50, float w = 20, float h = 20) {
    auto* so = SceneObject::Create(name);
    so->node()->SetPosition({x, y, 0});
    so->node()->SetLocalScale({w, h, 1});
    auto* cr = so->AddComponent<CanvasRenderer>();
    cr->SetMesh(quad_);
    cr->SetDrawOrder(order);
    cr->space = CanvasRenderer::Space::ScreenOverlay;
    return cr;
  }
  static StencilState Stencil(uint8_t ref, CompareFunction cmp, StencilOp op, bool color = true) {
    StencilState s;
    s.enabled = true;
    s.ref = ref;
    s.compare = cmp;
    s.pass = op;
    s.colorWrite = color;
    return s;
  }
  std::vector<RecordedDraw> Overlay() {
    EngineLoop::RunFrame();
    const CameraFrame* cf = rec().LastCamera("Overlay");
    if (!cf) throw std::runtime_error("no overlay pass");
    frame_ = *cf;
    return DrawsOf(frame_);
  }
  CameraFrame frame_;
};

TEST_F(MaskedDrawTest, EachDrawCarriesItsStencilAndTheMaskDrawsAgainAfterItsSubtree) {
  StencilState write = Stencil(1, CompareFunction::Always, StencilOp::Replace, false);
  StencilState test = Stencil(1, CompareFunction::Equal, StencilOp::Keep);
  StencilState clear = Stencil(1, CompareFunction::Always, StencilOp::Zero, false);
  DrawMasking mask;
  mask.stencil = write;
  mask.pop = true;
  mask.popStencil = clear;
  mask.popDrawOrder = 2;
  Add("mask", 0)->SetMasking(mask);
  DrawMasking inside;
  inside.stencil = test;
  Add("child", 1)->SetMasking(inside);
  Add("after", 3);
  auto draws = Overlay();
  EXPECT_EQ(DrawOrder(frame_), (std::vector<std::string>{"mask", "child", "mask", "after"}));
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0].draw->stencil, write);
  EXPECT_EQ(draws[1].draw->stencil, test);
  EXPECT_EQ(draws[2].draw->stencil, clear);
  EXPECT_FALSE(draws[3].draw->stencil.enabled);
  for (auto& d : draws) EXPECT_FALSE(d.draw->scissor);
}

TEST_F(MaskedDrawTest, ClipRectanglesBecomeScissorsInPixelsAndWhatTheyHideWhollyIsNotDrawn) {
  // the clip's space: pixels moved to (100, 50) and doubled
  Matrix4x4 space = Matrix4x4::TRS({100, 50, 0}, Quaternion::identity(), {2, 2, 1});
  struct Case {
    const char* what;
    Rect clip;
    bool drawn;
    Rect scissor;
  } cases[] = {
      {"inside the screen", {-10, -5, 20, 10}, true, {80, 40, 40, 20}},
      {"pixel centres inside are kept", {-10.2f, -5.2f, 20.1f, 10.1f}, true, {80, 40, 40, 20}},
      {"cut at the screen's edge", {-60, -5, 120, 10}, true, {0, 40, 200, 20}},
      {"off the screen", {60, 0, 10, 10}, false, {}},
      {"empty", {0, 0, 0, 10}, false, {}},
  };
  CanvasRenderer* cr = Add("clipped", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawMasking m;
    m.clip = true;
    m.clipRect = c.clip;
    m.clipToWorld = space;
    cr->SetMasking(m);
    auto draws = Overlay();
    ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    EXPECT_TRUE(draws[0].draw->scissor);
    EXPECT_EQ(draws[0].draw->scissorRect, c.scissor);
  }
}

TEST_F(MaskedDrawTest, AClipReachingBehindTheCameraLeavesTheWholeView) {
  AddCamera("Main");
  CanvasRenderer* cr = Add("world", 0, 0, 0, 1, 1);
  cr->space = CanvasRenderer::Space::World;
  cr->node()->SetPosition({0, 0, 5});
  DrawMasking m;
  m.clip = true;
  m.clipRect = {-10, -1, 20, 2};
  // the rectangle's x runs along the view: from behind the camera to beyond the quad
  m.clipToWorld = Matrix4x4::TRS({0, 0, 5}, Quaternion::AngleAxis(-90, {0, 1, 0}), {1, 1, 1});
  cr->SetMasking(m);
  auto draws = DrawsOf(Frame());
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].draw->scissorRect, (Rect{0, 0, 200, 100}));
}

}  // namespace
}  // namespace engine
