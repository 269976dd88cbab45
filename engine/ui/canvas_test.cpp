// The canvas rebuild: what a change rebuilds (and what it leaves), draw order and sorting,
// groups' alpha and blocking, the scaler's factors and the screen size it follows, mesh effects.
#include "engine/ui/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/render/builtin_shaders.h"
#include "engine/ui/image.h"
#include "engine/ui/mesh_effect.h"
#include "engine/ui/testing/ui_test_support.h"

namespace engine {
namespace {

using CanvasTest = UITest;

// The rebuild counters run on through the whole test, so each expected number is the total so far,
// and a step that should cost nothing leaves it where it was.
TEST_F(CanvasTest, AChangeRebuildsOnlyTheGraphicsItMarksAndOnlyWhatItMarks) {
  Canvas* canvas = MakeCanvas();
  RectNode* panel = MakeRect("panel", canvas->node(), {100, 100});
  auto* a = MakeGraphic<Image>("a", panel);
  // Anchors at 0 and 1 with no size delta make a fill its panel, which the panel's resize further
  // down relies on.
  a->rectNode()->SetAnchorMin({0, 0});
  a->rectNode()->SetAnchorMax({1, 1});
  a->rectNode()->SetSizeDelta({0, 0});
  auto* b = MakeGraphic<Image>("b", canvas->node());
  Rebuild();
  EXPECT_EQ(a->vertexRebuilds(), 1);
  EXPECT_EQ(b->vertexRebuilds(), 1);
  EXPECT_EQ(a->materialRebuilds(), 1);
  Rebuild();
  Frames(2);  // the frame loop runs the rebuild too: nothing changed, nothing is redone
  EXPECT_EQ(a->vertexRebuilds(), 1);
  EXPECT_EQ(b->vertexRebuilds(), 1);

  a->SetColor({0, 1, 0, 1});  // vertices only
  Frames(1);
  EXPECT_EQ(a->vertexRebuilds(), 2);
  EXPECT_EQ(a->materialRebuilds(), 1);
  EXPECT_EQ(b->vertexRebuilds(), 1);
  EXPECT_EQ(MeshOf(a)->colors[0], (Color{0, 1, 0, 1}));

  // Both graphics have had one material rebuild by now, so a new material on b takes its count to
  // 2 while its vertices stay at 1.
  b->SetMaterial(std::make_shared<Material>(BuiltinShaders::Find("UI/Gray")));  // material only
  Frames(1);
  EXPECT_EQ(b->vertexRebuilds(), 1);
  EXPECT_EQ(b->materialRebuilds(), 2);
  EXPECT_EQ(b->canvasRenderer()->material()->shader->shaderName, "UI/Gray");

  b->rectNode()->SetAnchoredPosition({30, 0});  // moving: its mesh is in its own space
  a->SetColor({0, 1, 0, 1});                    // the same value: no change
  Frames(1);
  EXPECT_EQ(a->vertexRebuilds(), 2);
  EXPECT_EQ(b->vertexRebuilds(), 1);

  panel->SetSizeDelta({120, 100});  // the stretched child's rectangle changes with its parent
  Frames(1);
  EXPECT_EQ(a->vertexRebuilds(), 3);
  EXPECT_EQ(b->vertexRebuilds(), 1);
  // The panel is now 120 wide and a fills it, so a's rectangle runs from -60 to 60 in its own
  // space and vertex 2 lies on the right edge.
  EXPECT_FLOAT_EQ(MeshOf(a)->vertices[2].x, 60);

  // off: drawn by nobody, rebuilt when on again
  a->SetEnabled(false);
  // The mesh is taken away by the frame's rebuild; the count of 4 below, one more than before,
  // shows that turning a graphic off costs no vertex rebuild.
  Frames(1);
  EXPECT_EQ(MeshOf(a), nullptr);
  a->SetEnabled(true);
  Frames(1);
  EXPECT_EQ(a->vertexRebuilds(), 4);
  ASSERT_TRUE(MeshOf(a));
}

TEST_F(CanvasTest, GraphicsDrawInHierarchyOrderAndANestedCanvasCanSortOnItsOwn) {
  Canvas* canvas = MakeCanvas();
  canvas->SetSortingOrder(3);
  RectNode* group = MakeRect("group", canvas->node());
  auto* first = MakeGraphic<Image>("first", group);
  auto* second = MakeGraphic<Image>("second", group);
  auto* third = MakeGraphic<Image>("third", canvas->node());
  RectNode* popup = MakeRect("popup", canvas->node());
  // overrideSorting is still false here, so the nested canvas's graphic is listed in the root's
  // draw order and takes the root's sorting order of 3.
  Canvas* nested = popup->sceneObject()->AddComponent<Canvas>();
  auto* inPopup = MakeGraphic<Image>("inPopup", popup);
  Rebuild();
  std::vector<std::string> names;
  for (Graphic* g : canvas->drawOrder()) names.push_back(g->sceneObject()->name());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third", "inPopup"}));
  EXPECT_LT(first->canvasRenderer()->drawOrder, second->canvasRenderer()->drawOrder);
  EXPECT_LT(second->canvasRenderer()->drawOrder, third->canvasRenderer()->drawOrder);
  EXPECT_EQ(inPopup->canvasRenderer()->sortingOrder, 3);
  EXPECT_TRUE(first->canvasRenderer()->inScreenOverlay());
  // canvas() gives the nearest canvas above the graphic, not the root, even while the root decides
  // the sorting.
  EXPECT_EQ(inPopup->canvas(), nested);
  EXPECT_EQ(nested->rootCanvas(), canvas);
  EXPECT_FALSE(nested->isRootCanvas());

  // overrideSorting is a plain field, so writing it runs no code by itself; the rebuild below is
  // what carries the new sorting to the renderers.
  nested->overrideSorting = true;
  nested->SetSortingOrder(10);
  // Only the order of the siblings inside group changes, so second must now draw before first
  // while both keep sorting order 3.
  second->node()->SetAsFirstSibling();
  Rebuild();
  EXPECT_EQ(inPopup->canvasRenderer()->sortingOrder, 10);
  EXPECT_EQ(first->canvasRenderer()->sortingOrder, 3);
  EXPECT_LT(second->canvasRenderer()->drawOrder, first->canvasRenderer()->drawOrder);

  // a graphic under no canvas draws nothing; moved under one, it draws
  auto* loose = MakeGraphic<Image>("loose", nullptr);
  Rebuild();
  EXPECT_EQ(loose->canvas(), nullptr);
  EXPECT_EQ(MeshOf(loose), nullptr);
  loose->node()->SetParent(canvas->node(), false);
  Rebuild();
  EXPECT_EQ(loose->canvas(), canvas);
  ASSERT_TRUE(MeshOf(loose));
  // loose was attached last, after popup, so it closes the root's draw order.
  EXPECT_EQ(canvas->drawOrder().back(), loose);
  // The four are first, second, third and loose: the registry files a graphic under its own
  // canvas(), not under the root it draws with.
  EXPECT_EQ(GraphicRegistry::GetGraphicsForCanvas(canvas).size(), 4u);  // inPopup is the nested one's
}

TEST_F(CanvasTest, GroupsMultiplyTheirAlphaIntoTheDrawnColourWithoutRebuildingVertices) {
  Canvas* canvas = MakeCanvas();
  RectNode* outer = MakeRect("outer", canvas->node());
  auto* og = outer->sceneObject()->AddComponent<CanvasGroup>();
  RectNode* inner = MakeRect("inner", outer);
  auto* ig = inner->sceneObject()->AddComponent<CanvasGroup>();
  auto* img = MakeGraphic<Image>("img", inner);
  Rebuild();
  og->SetAlpha(0.5f);
  ig->SetAlpha(0.5f);
  Rebuild();
  // The two groups give 0.5 * 0.5 = 0.25. It reaches the renderer's colour and not the vertex
  // colours, which is why the vertex count stays at 1.
  EXPECT_FLOAT_EQ(img->canvasRenderer()->GetColor().a, 0.25f);
  EXPECT_FLOAT_EQ(CanvasGroup::GroupAlpha(img->node()), 0.25f);
  EXPECT_EQ(img->vertexRebuilds(), 1);
  // Cutting off the parent drops og's 0.5 from the product, so the result is 0.8 and not 0.4.
  ig->ignoreParentGroups = true;
  ig->SetAlpha(0.8f);
  Rebuild();
  EXPECT_FLOAT_EQ(img->canvasRenderer()->GetColor().a, 0.8f);
  // With the parent counted again the product is 0 * 1 = 0, and a graphic that is fully
  // transparent is culled instead of drawn.
  og->SetAlpha(0);
  ig->ignoreParentGroups = false;
  ig->SetAlpha(1);
  Rebuild();
  EXPECT_TRUE(img->canvasRenderer()->cull);

  // From here on no rebuild is needed: the two queries walk the groups when asked and see the
  // plain fields as they are.
  og->blocksRaycasts = false;
  EXPECT_FALSE(CanvasGroup::GroupsAllowRaycast(img->node()));
  EXPECT_TRUE(CanvasGroup::GroupsAllowInteraction(img->node()));
  ig->ignoreParentGroups = true;
  EXPECT_TRUE(CanvasGroup::GroupsAllowRaycast(img->node()));
  ig->interactable = false;
  EXPECT_FALSE(CanvasGroup::GroupsAllowInteraction(img->node()));
  // Turning ig off also takes away its ignoreParentGroups, so og's blocksRaycasts = false reaches
  // the image again.
  ig->SetEnabled(false);
  EXPECT_FALSE(CanvasGroup::GroupsAllowRaycast(img->node())) << "a disabled group counts for nothing";
}

// This scaler sits on no scene object: ScaleFactorFor works from the settings and the size passed
// in, without a canvas.
TEST_F(CanvasTest, TheScalerTurnsTheScreenSizeIntoTheCanvasesScaleFactor) {
  CanvasScaler s;
  s.uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
  s.scaleFactor = 2;
  EXPECT_FLOAT_EQ(s.ScaleFactorFor({2400, 1080}), 2);
  s.uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  s.referenceResolution = {1334, 750};
  struct Case {
    CanvasScaler::ScreenMatchMode mode;
    float match;
    float want;
  };
  using SM = CanvasScaler::ScreenMatchMode;
  // The ratios are about 1.799 and 1.44. Halfway, the square root of their product is about 1.610
  // while a plain average would be about 1.620, far enough apart for the 1e-5 tolerance to tell
  // them.
  float w = 2400 / 1334.0f, h = 1080 / 750.0f;
  const Case cases[] = {
      {SM::MatchWidthOrHeight, 0, w},
      {SM::MatchWidthOrHeight, 1, h},
      {SM::MatchWidthOrHeight, 0.5f, std::sqrt(w * h)},  // the log-average, not the plain one
      {SM::MatchWidthOrHeight, 7, h},                     // held to 0..1
      {SM::Expand, 0, std::min(w, h)},
      {SM::Shrink, 0, std::max(w, h)},
  };
  for (const Case& c : cases) {
    s.screenMatchMode = c.mode;
    s.matchWidthOrHeight = c.match;
    EXPECT_NEAR(s.ScaleFactorFor({2400, 1080}), c.want, 1e-5) << int(c.mode) << " " << c.match;
  }
  // A reference width of 0 would mean dividing by zero, so the factor has to fall back to exactly
  // 1.
  s.referenceResolution = {0, 750};
  EXPECT_EQ(s.ScaleFactorFor({2400, 1080}), 1) << "no reference: no scaling";
}

TEST_F(CanvasTest, TheCanvasFollowsTheScreenSizeThroughItsScaler) {
  Application::SetScreenSize(2400, 1080);
  Canvas* canvas = MakeCanvas();
  auto* scaler = canvas->sceneObject()->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {1334, 750};
  scaler->matchWidthOrHeight = 1;
  // Writing the scaler's settings runs no code; the frame's rebuild applies them, before the
  // layout stage.
  Frames(1);
  // Matching the height gives 1080 / 750 = 1.44, so the canvas is 750 units high and 2400 / 1.44,
  // about 1666.7, wide.
  EXPECT_NEAR(canvas->scaleFactor(), 1.44f, 1e-5);
  // the matched axis keeps the reference length, the other grows with the screen
  EXPECT_NEAR(canvas->rectNode()->rect().width, 2400 / 1.44f, 1e-2);
  EXPECT_NEAR(canvas->rectNode()->rect().height, 750, 1e-3);
  auto* child = MakeRect("child", canvas->node());
  child->SetAnchorMin({0, 0});
  child->SetAnchorMax({1, 1});
  child->SetSizeDelta({0, 0});

  Application::SetScreenSize(1024, 768);  // a window resize
  scaler->matchWidthOrHeight = 0;
  Frames(1);
  // Now the width is matched: 1024 / 1334 is about 0.768, the child is 1334 units wide and 768 *
  // 1334 / 1024 = 1000.5 high.
  EXPECT_NEAR(canvas->scaleFactor(), 1024 / 1334.0f, 1e-5);
  EXPECT_NEAR(child->rect().width, 1334, 1e-2);
  EXPECT_NEAR(child->rect().height, 768 * 1334 / 1024.0f, 1e-2);
  // the canvas covers the screen's pixels
  auto c = child->GetWorldCorners();
  // Corners 0 and 2 are opposite ones. An overlay canvas lies in screen pixels, so its scale turns
  // the 1334 units back into 1024.
  EXPECT_NEAR(c[0].x, 0, 1e-2);
  EXPECT_NEAR(c[2].x, 1024, 1e-2);
  EXPECT_NEAR(c[2].y, 768, 1e-2);

  // The factor returns to 1 at once on disabling, with no frame in between.
  scaler->SetEnabled(false);
  EXPECT_EQ(canvas->scaleFactor(), 1);
}

TEST_F(CanvasTest, AShadowDrawsAShiftedTintedCopyBehindAndAnOutlineFour) {
  Canvas* canvas = MakeCanvas();
  auto* img = MakeGraphic<Image>("img", canvas->node(), {10, 10});
  img->SetColor({1, 1, 1, 0.5f});
  auto* shadow = img->sceneObject()->AddComponent<Shadow>();
  shadow->SetEffectColor({1, 0, 0, 0.8f});
  shadow->SetEffectDistance({2, -3});
  Rebuild();
  const Mesh* m = MeshOf(img);
  // Two quads of six indices each: the shadow's copy and the graphic itself.
  ASSERT_EQ(m->triangles().size(), 12u);
  auto tri = m->triangles();
  // the copy comes first, so the graphic draws over it
  Vector3 s0 = m->vertices[tri[0]], g0 = m->vertices[tri[6]];
  // Indices 0 and 6 name the same corner in the two quads, so their difference is exactly the
  // effect distance.
  EXPECT_EQ(s0, (g0 + Vector3{2, -3, 0}));
  // The copy takes the effect's red in place of the graphic's white, and its alpha is 0.5 * 0.8 =
  // 0.4.
  EXPECT_EQ(m->colors[tri[0]], (Color{1, 0, 0, 0.4f}));  // the graphic's alpha times the effect's
  EXPECT_EQ(m->colors[tri[6]], (Color{1, 1, 1, 0.5f}));
  shadow->SetUseGraphicAlpha(false);
  Rebuild();
  EXPECT_EQ(MeshOf(img)->colors[MeshOf(img)->triangles()[0]].a, 0.8f);
  // The setter itself limits the distance, so 1000 reads back as 600 without a rebuild.
  shadow->SetEffectDistance({1000, 0});
  EXPECT_EQ(shadow->effectDistance().x, 600);

  // The shadow must be gone before the outline is counted, or its copies would add to the 30
  // indices expected below.
  Object::DestroyImmediate(shadow);
  auto* outline = img->sceneObject()->AddComponent<Outline>();
  outline->SetEffectDistance({1, 1});
  Rebuild();
  m = MeshOf(img);
  // tri is a copy of the index list, so it has to be read again after the rebuild, as m is.
  tri = m->triangles();
  // Five quads of six indices: four shifted copies first, then the graphic from index 24.
  ASSERT_EQ(tri.size(), 30u);
  // A set makes the order of the copies irrelevant, yet two equal shifts would leave fewer than
  // four entries and fail.
  std::set<std::pair<float, float>> shifts;
  Vector3 orig = m->vertices[tri[24]];
  for (int k = 0; k < 4; ++k) {
    Vector3 d = m->vertices[tri[k * 6]] - orig;
    shifts.insert({d.x, d.y});
  }
  EXPECT_EQ(shifts, (std::set<std::pair<float, float>>{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}));
  outline->SetEnabled(false);
  Rebuild();
  EXPECT_EQ(MeshOf(img)->triangles().size(), 6u);
}

}  // namespace
}  // namespace engine
