// Rect nodes: where anchors, pivot, sizeDelta and offsets put a rectangle in its parent's, how a
// parent's change carries down, and screen points against rectangles through a camera or none.
#include "engine/ui/rect_node.h"

#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/ui/testing/ui_test_support.h"

namespace engine {
namespace {

using RectNodeTest = UITest;

// Each field is compared within 1e-4 because the placement goes through float arithmetic. The
// checks are EXPECT, so one wrong field doesn't hide the others, and `what` names the table row
// that failed.
void ExpectRect(Rect r, Rect want, const std::string& what) {
  EXPECT_NEAR(r.x, want.x, 1e-4) << what;
  EXPECT_NEAR(r.y, want.y, 1e-4) << what;
  EXPECT_NEAR(r.width, want.width, 1e-4) << what;
  EXPECT_NEAR(r.height, want.height, 1e-4) << what;
}

void ExpectV2(Vector2 v, Vector2 want, const std::string& what) {
  EXPECT_NEAR(v.x, want.x, 1e-4) << what;
  EXPECT_NEAR(v.y, want.y, 1e-4) << what;
}

// Each row is placed twice in the same parent, once by sizeDelta and anchoredPosition and once by
// its offsets, and both must agree. For "stretched both ways" the size is 200 - 30 by 100 - 20, so
// 170 x 80, and the centre pivot puts the rectangle's corner at (-85, -40). offsetMin is the
// anchored position less the pivot's share of sizeDelta: (-5 + 15, -5 + 10) = (10, 5).
TEST_F(RectNodeTest, AnchorsPivotAndOffsetsPlaceTheRectangleInItsParents) {
  struct Case {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    // In the node's own space, so x and y are minus the pivot's share of the size: a pivot of (1,
    // 1) on 10 x 10 gives (-10, -10).
    Rect rect;
    // `local` is measured from the parent's pivot, the offsets from the anchors' corners. For the
    // lower left row that corner is (-100, -50), so anchored (10, 20) becomes local (-90, -30).
    Vector2 local, offsetMin, offsetMax;
  };
  // the parent: 200 x 100 around its centre pivot, so its rectangle runs from (-100, -50)
  const Case cases[] = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 20}, {10, 5},
       {-25, -10, 50, 20}, {10, 5}, {-15, -5}, {35, 15}},
      {"stretched both ways", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-30, -20}, {-5, -5},
       {-85, -40, 170, 80}, {-5, -5}, {10, 5}, {-20, -15}},
      {"lower left corner", {0, 0}, {0, 0}, {0, 0}, {30, 40}, {10, 20},
       {0, 0, 30, 40}, {-90, -30}, {10, 20}, {40, 60}},
      {"upper right corner", {1, 1}, {1, 1}, {1, 1}, {10, 10}, {-5, -5},
       {-10, -10, 10, 10}, {95, 45}, {-15, -15}, {-5, -5}},
      {"stretched across, pivot at the bottom", {0, 0.5f}, {1, 0.5f}, {0.5f, 0}, {-20, 30}, {0, 10},
       {-90, 0, 180, 30}, {0, 10}, {10, 10}, {-10, 40}},
  };
  // With no parent there is nothing to stretch against, so the given size is the whole rectangle.
  RectNode* parent = MakeRect("parent", nullptr, {200, 100});
  for (const Case& c : cases) {
    RectNode* r = MakeRect(c.what, parent);
    r->SetAnchorMin(c.anchorMin);
    r->SetAnchorMax(c.anchorMax);
    r->SetPivot(c.pivot);
    r->SetSizeDelta(c.sizeDelta);
    r->SetAnchoredPosition(c.anchoredPosition);
    ExpectRect(r->rect(), c.rect, c.what);
    Vector3 l = r->localPosition();
    ExpectV2({l.x, l.y}, c.local, c.what);
    ExpectV2(r->offsetMin(), c.offsetMin, c.what);
    ExpectV2(r->offsetMax(), c.offsetMax, c.what);

    // the same rectangle from its offsets
    RectNode* o = MakeRect(std::string(c.what) + " by offsets", parent);
    o->SetAnchorMin(c.anchorMin);
    o->SetAnchorMax(c.anchorMax);
    o->SetPivot(c.pivot);
    o->SetOffsetMin(c.offsetMin);
    // Must leave the corner placed by SetOffsetMin where it is, or the rectangle would come out
    // with the wrong size.
    o->SetOffsetMax(c.offsetMax);
    ExpectRect(o->rect(), c.rect, std::string(c.what) + " by offsets");
    // Nothing set this value directly, so it has to follow from the offsets. For "centred", (-15,
    // -5) to (35, 15) is 50 x 20 and its middle, the pivot, lies at (10, 5).
    ExpectV2(o->anchoredPosition(), c.anchoredPosition, std::string(c.what) + " by offsets");
  }
}

TEST_F(RectNodeTest, CornersFollowThePlacementOfTheNodeAndItsParents) {
  RectNode* parent = MakeRect("parent", nullptr, {200, 100});
  parent->SetLocalPosition({1000, 0, 0});
  parent->SetLocalScale({2, 2, 1});
  RectNode* r = MakeRect("r", parent, {40, 20});
  // With the pivot in the lower left corner, local corner 0 is the origin and the turn below
  // leaves that corner in place.
  r->SetPivot({0, 0});
  r->SetAnchoredPosition({10, 0});
  auto local = r->GetLocalCorners();
  EXPECT_EQ(local[0], (Vector3{0, 0, 0}));
  EXPECT_EQ(local[1], (Vector3{0, 20, 0}));
  EXPECT_EQ(local[2], (Vector3{40, 20, 0}));
  EXPECT_EQ(local[3], (Vector3{40, 0, 0}));
  auto world = r->GetWorldCorners();
  // local (10, 0) in a parent at x 1000 scaled twice
  EXPECT_TRUE(Approximately(world[0], {1020, 0, 0})) << ToString(world[0]);
  // The scale applies to the offset and the size alike: x is 1000 + 2 * (10 + 40) = 1100, y is 2 *
  // 20 = 40.
  EXPECT_TRUE(Approximately(world[2], {1100, 40, 0})) << ToString(world[2]);
  r->SetLocalEulerAngles({0, 0, 90});  // a quarter turn counter-clockwise about the lower left corner
  world = r->GetWorldCorners();
  // The bottom right corner, local (40, 0), turns to (0, 40), which the parent's scale makes 80
  // above the pivot at x 1020. The tolerance is wider because the turn adds rounding.
  EXPECT_TRUE(Approximately(world[3], {1020, 80, 0}, 1e-3f)) << ToString(world[3]);
}

// Resizes only the root and checks two levels below it: a panel that stretches, and a badge of
// fixed size pinned to the panel's top right corner.
TEST_F(RectNodeTest, AParentsNewSizeCarriesDownToStretchedAndAnchoredDescendants) {
  RectNode* root = MakeRect("root", nullptr, {200, 100});
  RectNode* panel = MakeRect("panel", root);
  panel->SetAnchorMin({0, 0});
  panel->SetAnchorMax({1, 1});
  panel->SetOffsetMin({10, 10});
  panel->SetOffsetMax({-10, -10});
  RectNode* badge = MakeRect("badge", panel, {20, 20});
  badge->SetAnchorMin({1, 1});
  badge->SetAnchorMax({1, 1});
  badge->SetPivot({1, 1});
  badge->SetAnchoredPosition({0, 0});
  // Insets of 10 on each side leave 180 x 80 of the root's 200 x 100, and the badge sits on the
  // panel's corner at (90, 40).
  ExpectRect(panel->rect(), {-90, -40, 180, 80}, "panel");
  EXPECT_TRUE(Approximately(badge->localPosition(), {90, 40, 0}));
  // The badge's own size never changes here, so a rise in its version can only come from above.
  // The test asks for a greater number, not for an exact count of bumps.
  uint64_t before = badge->dimensionsVersion();

  root->SetSizeDelta({300, 100});
  ExpectRect(panel->rect(), {-140, -40, 280, 80}, "panel after");
  EXPECT_TRUE(Approximately(badge->localPosition(), {140, 40, 0})) << ToString(badge->localPosition());
  ExpectV2(badge->anchoredPosition(), {0, 0}, "badge keeps its anchored position");
  EXPECT_GT(badge->dimensionsVersion(), before);
  // the badge's top right corner sits 10 in from the root's
  EXPECT_TRUE(Approximately(badge->GetWorldCorners()[2], {140, 40, 0}));
}

// Covers both directions: a local position drives the anchored one, then a new parent drives the
// local position from the anchored one, or the reverse when the world position is kept.
TEST_F(RectNodeTest, ALocalPositionSetDirectlyMovesTheAnchoredPositionAndReparentingKeepsWhatItSays) {
  RectNode* parent = MakeRect("parent", nullptr, {200, 100});
  RectNode* r = MakeRect("r", parent, {10, 10});
  r->SetAnchorMin({0, 0});
  r->SetAnchorMax({0, 0});
  r->SetLocalPosition({-50, -20, 3});
  // The anchor is the parent's lower left corner, so -50 + 100 = 50 and -20 + 50 = 30; z passes
  // through unchanged.
  ExpectV2(r->anchoredPosition(), {50, 30}, "from the lower left anchor at (-100, -50)");
  EXPECT_EQ(r->anchoredPosition3D(), (Vector3{50, 30, 3}));

  RectNode* other = MakeRect("other", nullptr, {400, 400});
  other->SetLocalPosition({500, 0, 0});
  r->SetParent(other, false);  // the local values stay: the anchored position against the new parent
  ExpectV2(r->anchoredPosition(), {50, 30}, "kept");
  // The new parent's lower left corner is (-200, -200), so the kept (50, 30) lands at local (-150,
  // -170).
  EXPECT_TRUE(Approximately(r->localPosition(), {-150, -170, 3})) << ToString(r->localPosition());

  Vector3 world = r->position();
  r->SetParent(parent, true);  // the world position stays
  EXPECT_TRUE(Approximately(r->position(), world));
  Vector3 l = r->localPosition();
  // The kept world position is (500 - 150, -170). Under the first parent at the origin that is
  // local (350, -170), so the anchored position becomes (450, -120).
  ExpectV2(r->anchoredPosition(), {l.x + 100, l.y + 50}, "follows the kept world position");
}

TEST_F(RectNodeTest, EdgeInsetsAndSizesAlongAnAxisKeepTheOtherAxis) {
  RectNode* parent = MakeRect("parent", nullptr, {200, 100});
  RectNode* r = MakeRect("r", parent, {50, 50});
  r->SetInsetAndSizeFromParentEdge(RectNode::Edge::Top, 10, 30);
  // 10 below the parent's top edge (y 50), 30 high
  Vector3 c0 = r->GetWorldCorners()[0], c1 = r->GetWorldCorners()[1];
  // Corner 1 is the top left one: 50 - 10 = 40 for the top, and 30 lower gives 10 for the bottom.
  EXPECT_NEAR(c1.y, 40, 1e-4);
  EXPECT_NEAR(c0.y, 10, 1e-4);
  EXPECT_NEAR(r->rect().width, 50, 1e-4);
  r->SetInsetAndSizeFromParentEdge(RectNode::Edge::Left, 5, 20);
  EXPECT_NEAR(r->GetWorldCorners()[0].x, -95, 1e-4);
  // Setting the left edge must not undo the vertical placement made by the top edge before it.
  EXPECT_NEAR(r->GetWorldCorners()[0].y, 10, 1e-4);

  r->SetAnchorMin({0, 0});
  r->SetAnchorMax({0.5f, 1});
  r->SetSizeWithCurrentAnchors(RectNode::Axis::Horizontal, 60);
  EXPECT_NEAR(r->rect().width, 60, 1e-4);
  // The anchors span 0 to 0.5 of the parent's width, and sizeDelta is what the size adds to that
  // span: 60 - 100 = -40.
  EXPECT_NEAR(r->sizeDelta().x, -40, 1e-4);  // half the parent's 200 is 100
}

TEST_F(RectNodeTest, ScreenPointsInAnOverlayCanvasArePixels) {
  Canvas* canvas = MakeCanvas();
  Rebuild();  // places the canvas over the 200 x 100 screen
  RectNode* r = MakeRect("r", canvas->node(), {40, 20});
  r->SetAnchoredPosition({20, 10});  // centred at screen (120, 60)
  Vector2 local;
  ASSERT_TRUE(RectUtility::ScreenPointToLocalPointInRectangle(*r, {125, 62}, nullptr, local));
  ExpectV2(local, {5, 2}, "overlay");
  // The rectangle covers x 100 to 140 and y 50 to 70, so these three points lie just inside the
  // top right corner, just past the right edge and just under the bottom.
  EXPECT_TRUE(RectUtility::RectangleContainsScreenPoint(*r, {139, 69}));
  EXPECT_FALSE(RectUtility::RectangleContainsScreenPoint(*r, {141, 60}));
  EXPECT_FALSE(RectUtility::RectangleContainsScreenPoint(*r, {120, 49}));
  // a canvas scaled by two: the same rectangle covers twice the pixels
  canvas->SetScaleFactor(2);
  Rebuild();
  // Offset and size both double: the centre moves to (140, 70) and the half size is 40 x 20, which
  // puts the right edge at 180 and the top at 90.
  EXPECT_TRUE(RectUtility::RectangleContainsScreenPoint(*r, {100 + 79, 50 + 39}));
  EXPECT_FALSE(RectUtility::RectangleContainsScreenPoint(*r, {100 + 81, 50}));
}

TEST_F(RectNodeTest, ScreenPointsThroughACameraMeetTheRectanglesPlane) {
  auto* cam = SceneObject::Create("cam")->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 50;  // 100 units high on a 100 pixel screen: one unit a pixel
  cam->node()->SetPosition({0, 0, -10});
  RectNode* r = MakeRect("r", nullptr, {40, 20});
  r->SetLocalPosition({30, 0, 5});
  Vector2 local;
  ASSERT_TRUE(RectUtility::ScreenPointToLocalPointInRectangle(*r, {135, 52}, cam, local));
  // World x 30 is pixel 130 on this screen, so (135, 52) lies (5, 2) from the rectangle's centre;
  // in an orthographic view the depth plays no part.
  ExpectV2(local, {5, 2}, "orthographic");
  EXPECT_TRUE(RectUtility::RectangleContainsScreenPoint(*r, {149, 59}, cam));
  EXPECT_FALSE(RectUtility::RectangleContainsScreenPoint(*r, {151, 50}, cam));
  EXPECT_EQ(RectUtility::WorldToScreenPoint(cam, {30, 0, 5}), (Vector2{130, 50}));

  r->SetLocalEulerAngles({0, 0, 90});  // turned: local x runs up the screen
  ASSERT_TRUE(RectUtility::ScreenPointToLocalPointInRectangle(*r, {130, 58}, cam, local));
  // After the turn, 8 pixels up the screen is 8 along local x.
  ExpectV2(local, {8, 0}, "turned");
  r->SetLocalEulerAngles({0, 90, 0});  // edge on: the rays run along its plane
  EXPECT_FALSE(RectUtility::ScreenPointToLocalPointInRectangle(*r, {130, 50}, cam, local));
}

// Runs once for each projection, since the canvas must meet the edges of the screen in both. The
// rectangle stays 200 x 100, the screen's pixels, while the orthographic view is only 7.5 units
// high, so the node's scale has to make up the difference (0.075 there).
TEST_F(RectNodeTest, AScreenSpaceCameraCanvasFillsItsCamerasViewAtThePlaneDistance) {
  for (bool ortho : {true, false}) {
    auto* cam = SceneObject::Create("cam")->AddComponent<Camera>();
    cam->orthographic = ortho;
    cam->orthographicSize = 3.75f;
    // Just beyond the plane distance of 1000, so the canvas lies inside the clip range.
    cam->farClipPlane = 1010;
    cam->node()->SetPosition({0, 0, -10000});
    Canvas* canvas = MakeCanvas("canvas", Canvas::RenderMode::ScreenSpaceCamera);
    canvas->worldCamera = Ref<Camera>(cam);
    canvas->planeDistance = 1000;
    Rebuild();
    auto* rn = canvas->rectNode();
    EXPECT_NEAR(rn->rect().width, 200, 1e-3);
    EXPECT_NEAR(rn->rect().height, 100, 1e-3);
    // -10000 + 1000. Floats of this size are about 0.001 apart, hence the looser tolerance.
    EXPECT_NEAR(rn->position().z, -9000, 1e-2);
    auto corners = rn->GetWorldCorners();
    Vector2 lowerLeft = RectUtility::WorldToScreenPoint(cam, corners[0]);
    Vector2 upperRight = RectUtility::WorldToScreenPoint(cam, corners[2]);
    EXPECT_NEAR(lowerLeft.x, 0, 1e-2) << ortho;
    EXPECT_NEAR(lowerLeft.y, 0, 1e-2) << ortho;
    EXPECT_NEAR(upperRight.x, 200, 1e-2) << ortho;
    EXPECT_NEAR(upperRight.y, 100, 1e-2) << ortho;
    EXPECT_EQ(canvas->eventCamera(), cam);
    // Both go before the next round, so that its Rebuild doesn't also meet this round's canvas.
    // The checks above are EXPECT, so this runs even after one fails.
    Object::DestroyImmediate(canvas->sceneObject());
    Object::DestroyImmediate(cam->sceneObject());
  }
}

}  // namespace
}  // namespace engine
