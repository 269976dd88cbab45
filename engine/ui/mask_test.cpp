#include "engine/ui/mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/canvas_renderer.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"
#include "engine/ui/rect_mask_2d.h"

namespace engine {
namespace {

// Boxes placed by screen rectangles on a 400 x 300 overlay canvas (origin bottom left).
class MaskTest : public testing::UIEventTest {
 protected:
  static const DrawMasking* MaskingOf(SceneObject* so) { return so->GetComponent<CanvasRenderer>()->masking(); }
  static StencilState StencilOf(SceneObject* so) {
    const DrawMasking* m = MaskingOf(so);
    return m ? m->stencil : StencilState{};
  }
  static int OrderOf(SceneObject* so) { return so->GetComponent<CanvasRenderer>()->drawOrder; }
};

::testing::AssertionResult Near(const Rect& got, const Rect& want) {
  if (std::abs(got.x - want.x) < 1e-3f && std::abs(got.y - want.y) < 1e-3f && std::abs(got.width - want.width) < 1e-3f &&
      std::abs(got.height - want.height) < 1e-3f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.width << ", " << got.height
                                       << ") is not (" << want.x << ", " << want.y << ", " << want.width << ", "
                                       << want.height << ")";
}

using Names = std::vector<std::string>;

// Both kinds of mask refuse rays outside themselves, nested ones outside any of them, and a
// canvas that sorts itself is beyond them.
TEST_F(MaskTest, RaysHitOnlyInsideEveryMaskAbove) {
  for (bool stencil : {true, false}) {
    SCOPED_TRACE(stencil ? "Mask" : "RectMask2D");
    SceneObject* root = Box("root", 0, 0, 400, 300);
    SceneObject* outer = Box("outer", 50, 50, 100, 100, root);
    Box("item", 100, 100, 150, 150, outer);  // pokes out to the upper right
    SceneObject* inner = Box("inner", 120, 20, 100, 100, outer);  // crosses the outer's right edge
    SceneObject* deep = Box("deep", 120, 20, 100, 100, inner);
    auto addMask = [stencil](SceneObject* so) {
      if (stencil) so->AddComponent<Mask>();
      else so->AddComponent<RectMask2D>();
    };
    addMask(outer);
    addMask(inner);
    Frames(1);
    EXPECT_EQ(Hits({110, 110}), (Names{"item", "outer", "root"})) << "inside the mask";
    EXPECT_EQ(Hits({200, 200}), Names{"root"}) << "the item outside its mask";
    EXPECT_EQ(Hits({130, 60}), (Names{"deep", "inner", "outer", "root"})) << "inside both";
    EXPECT_EQ(Hits({180, 60}), Names{"root"}) << "inside the inner mask, outside the outer";
    EXPECT_EQ(Hits({130, 30}), Names{"root"}) << "below the outer one";

    auto* own = deep->AddComponent<Canvas>();
    own->overrideSorting = true;
    Frames(1);
    EXPECT_EQ(Hits({180, 60}), (Names{"deep", "root"})) << "a canvas sorting itself is not masked from above";
    own->SetEnabled(false);

    for (Behaviour* b : {static_cast<Behaviour*>(outer->GetComponent<Mask>()),
                         static_cast<Behaviour*>(outer->GetComponent<RectMask2D>())})
      if (b) b->SetEnabled(false);
    Frames(1);
    EXPECT_EQ(Hits({200, 200}), (Names{"item", "root"})) << "a disabled mask refuses nothing";
    Object::DestroyImmediate(root);
    Frames(1);
  }
}

// The stencil each graphic draws with: a mask writes its bit where the masks above it wrote
// theirs, graphics under n masks test the lowest n bits, and each mask's clearing draw comes after
// its subtree and before whatever follows it.
TEST_F(MaskTest, StencilStatesAndTheClearingDrawAfterEachMaskedSubtree) {
  SceneObject* outer = Box("outer", 0, 0, 200, 200);
  SceneObject* a = Box("a", 10, 10, 50, 50, outer);
  SceneObject* inner = Box("inner", 60, 60, 100, 100, outer);
  SceneObject* b = Box("b", 70, 70, 50, 50, inner);
  SceneObject* plain = Box("plain", 80, 80, 50, 50, inner);
  SceneObject* after = Box("after", 300, 0, 50, 50);
  outer->AddComponent<Mask>();
  inner->AddComponent<Mask>()->SetShowMaskGraphic(false);
  plain->GetComponent<Image>()->maskable = false;
  Frames(1);

  StencilState w0 = StencilOf(outer);
  EXPECT_TRUE(w0.enabled && w0.colorWrite);
  EXPECT_EQ(w0.compare, CompareFunction::Always);
  EXPECT_EQ(w0.pass, StencilOp::Replace);
  EXPECT_EQ(w0.ref, 1);

  StencilState ta = StencilOf(a);
  EXPECT_EQ(ta.compare, CompareFunction::Equal);
  EXPECT_EQ(ta.pass, StencilOp::Keep);
  EXPECT_EQ(ta.ref, 1);
  EXPECT_EQ(ta.readMask, 1);
  EXPECT_EQ(ta.writeMask, 0);

  StencilState w1 = StencilOf(inner);
  EXPECT_FALSE(w1.colorWrite) << "a hidden mask graphic writes the stencil only";
  EXPECT_EQ(w1.compare, CompareFunction::Equal);
  EXPECT_EQ(w1.ref, 3);
  EXPECT_EQ(w1.readMask, 1);
  EXPECT_EQ(w1.writeMask, 3);

  StencilState tb = StencilOf(b);
  EXPECT_EQ(tb.ref, 3);
  EXPECT_EQ(tb.readMask, 3);
  EXPECT_FALSE(StencilOf(plain).enabled) << "not maskable";
  EXPECT_EQ(MaskingOf(after), nullptr) << "outside every mask";

  const DrawMasking* mo = MaskingOf(outer);
  const DrawMasking* mi = MaskingOf(inner);
  ASSERT_TRUE(mo && mo->pop && mi && mi->pop);
  EXPECT_EQ(mo->popStencil.pass, StencilOp::Zero);
  EXPECT_EQ(mi->popStencil.pass, StencilOp::Replace);
  EXPECT_EQ(mi->popStencil.ref, 1) << "back to what the outer mask wrote";
  EXPECT_FALSE(mi->popStencil.colorWrite);
  EXPECT_GT(mi->popDrawOrder, OrderOf(plain));
  EXPECT_GT(mo->popDrawOrder, mi->popDrawOrder);
  EXPECT_LT(mo->popDrawOrder, OrderOf(after));

  // the outer mask turned off: the inner one is the first, the graphics under it one deep
  outer->GetComponent<Mask>()->SetEnabled(false);
  Frames(1);
  EXPECT_FALSE(StencilOf(outer).enabled);
  EXPECT_FALSE(StencilOf(a).enabled);
  EXPECT_EQ(StencilOf(inner).compare, CompareFunction::Always);
  EXPECT_EQ(StencilOf(b).ref, 1);
  // a mask whose graphic is off masks nothing
  inner->GetComponent<Image>()->SetEnabled(false);
  Frames(1);
  EXPECT_FALSE(StencilOf(b).enabled);
}

TEST_F(MaskTest, MasksDeeperThanTheStencilHasBitsMaskNothing) {
  SceneObject* parent = nullptr;
  std::vector<SceneObject*> chain;
  for (int i = 0; i < Mask::kMaxDepth + 2; ++i) {
    parent = Box(("m" + std::to_string(i)).c_str(), 0, 0, 100, 100, parent);
    parent->AddComponent<Mask>();
    chain.push_back(parent);
  }
  SceneObject* leaf = Box("leaf", 0, 0, 10, 10, parent);
  Frames(1);
  EXPECT_EQ(StencilOf(chain[7]).ref, 255) << "the eighth mask takes the last bit";
  EXPECT_EQ(StencilOf(chain[8]).pass, StencilOp::Keep) << "the ninth only draws inside the eight";
  EXPECT_EQ(StencilOf(chain[8]).ref, 255);
  EXPECT_FALSE(MaskingOf(chain[8])->pop);
  EXPECT_EQ(StencilOf(leaf).ref, 255);
}

// RectMask2D: the clip rectangle in the canvas's space, nested ones intersected; a graphic wholly
// outside is culled, one that is not maskable is not clipped.
TEST_F(MaskTest, ClipRectanglesIntersectAndCullWhatLiesOutside) {
  // the overlay canvas's space has its origin at the screen's centre (200, 150)
  SceneObject* outer = Box("outer", 50, 50, 200, 100);
  SceneObject* inner = Box("inner", 150, 0, 200, 120, outer);
  SceneObject* in = Box("in", 160, 60, 20, 20, inner);
  SceneObject* out = Box("out", 300, 60, 20, 20, inner);  // inside inner, outside outer
  SceneObject* loose = Box("loose", 300, 60, 20, 20, inner);
  loose->GetComponent<Image>()->maskable = false;
  auto* om = outer->AddComponent<RectMask2D>();
  auto* im = inner->AddComponent<RectMask2D>();
  Frames(1);
  EXPECT_TRUE(Near(om->canvasRect(), {-150, -100, 200, 100}));
  EXPECT_TRUE(Near(im->canvasRect(), {-50, -100, 100, 70})) << "x 150..250, y 50..120 on the screen";
  const DrawMasking* m = MaskingOf(in);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->clip);
  EXPECT_EQ(m->clipRect, im->canvasRect());
  EXPECT_FALSE(m->stencil.enabled) << "clipping needs no stencil";
  EXPECT_FALSE(in->GetComponent<CanvasRenderer>()->cull);
  EXPECT_TRUE(out->GetComponent<CanvasRenderer>()->cull);
  EXPECT_EQ(MaskingOf(loose), nullptr);
  EXPECT_FALSE(loose->GetComponent<CanvasRenderer>()->cull);
  EXPECT_FALSE(MaskingOf(outer)) << "a mask does not clip its own graphic";

  // the clip follows the mask's rectangle
  static_cast<RectNode*>(outer->node())->SetSizeDelta({400, 100});
  Frames(1);
  EXPECT_TRUE(Near(om->canvasRect(), {-150, -100, 400, 100}));
  EXPECT_FALSE(out->GetComponent<CanvasRenderer>()->cull);

  struct Case {
    Rect a, b, want;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 0}},   // touching edges: empty
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}},  // apart
  };
  for (const Case& c : cases) {
    Rect got = RectMask2D::Intersect(c.a, c.b);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    if (c.want.width > 0) {
      EXPECT_TRUE(Near(got, c.want));
    }
  }
}

}  // namespace
}  // namespace engine
