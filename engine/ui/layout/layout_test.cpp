/*
 * Checks the layout controllers by building small rect trees, rebuilding them and comparing where
 * the children end up. Ui and Element build the trees, and BoxOf turns a child's anchors, pivot
 * and size into distances from its parent's top-left corner, so expectations read like a drawing.
 * Tests of figures and placement rebuild one root directly with ForceRebuildLayoutImmediate. Tests
 * of marking go through RebuildMarked or a whole frame, and first clear the marks and counts that
 * building the tree left behind where these would blur the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/core/testing/core_test_support.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/mesh.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/layout/content_size_fitter.h"
#include "engine/ui/layout/grid_layout_group.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/layout/layout_rebuilder.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {
namespace {

// Where a child sits inside its parent, measured from the parent's top-left corner.
struct Box {
  // top grows downwards, while the y of a rect grows upwards; BoxOf does the flip.
  float left, top, width, height;
};

class LayoutTest : public EngineTest {
 protected:
  // A null parent leaves the object a root. The size goes in as a size delta, which equals the
  // rect's size only while the anchors coincide; under stretched anchors it is the difference from
  // the anchored span.
  RectNode* Ui(const char* name, RectNode* parent, Vector2 size) {
    auto* so = SceneObject::Create(name, RectNode::StaticType());
    auto* r = static_cast<RectNode*>(so->node());
    if (parent) r->SetParent(parent, false);
    r->SetSizeDelta(size);
    return r;
  }
  // A child that states its sizes through a layout element.
  RectNode* Element(RectNode* parent, float minW, float prefW, float flexW, float minH = 10, float prefH = 30,
                    float flexH = -1) {
    // The element's own 40 x 20 matters only where a group does not control that axis: the "kept"
    // cases expect exactly these numbers, so changing them here changes their expected boxes.
    RectNode* r = Ui("item", parent, {40, 20});
    auto* e = r->sceneObject()->AddComponent<LayoutElement>();
    e->SetMinWidth(minW);
    e->SetPreferredWidth(prefW);
    // The default of -1 states no flexible size, which differs from a weight only in that nothing
    // is claimed: any negative figure is passed over when the layout reads it.
    e->SetFlexibleWidth(flexW);
    e->SetMinHeight(minH);
    e->SetPreferredHeight(prefH);
    e->SetFlexibleHeight(flexH);
    return r;
  }
  // The child must have a parent, and that parent must be a rect node, since the cast is
  // unchecked. Local scale is not taken into account, so a scaled child has to be checked through
  // its anchored position instead.
  static Box BoxOf(const RectNode* child) {
    auto* parent = static_cast<const RectNode*>(child->parent());
    Rect pr = parent->rect();
    Rect cr = child->rect();
    // The anchored position places the pivot, so the pivot's share of the size delta is taken off
    // to reach the edge. With the anchor at 0, an anchored x of 90, a width of 50 and a pivot of
    // 0.5, the left edge is 90 - 25 = 65. Using the size delta rather than the width keeps this
    // right for stretched anchors too.
    float left = pr.x + pr.width * child->anchorMin().x + child->anchoredPosition().x -
                 child->sizeDelta().x * child->pivot().x;
    float bottom = pr.y + pr.height * child->anchorMin().y + child->anchoredPosition().y -
                   child->sizeDelta().y * child->pivot().y;
    // Subtracting the parent's own origin makes the result independent of the parent's pivot. The
    // top is measured between upper edges: in a parent 100 high, a child 30 high whose bottom is
    // 65 up gives 100 - 95 = 5.
    return {left - pr.x, (pr.y + pr.height) - (bottom + cr.height), cr.width, cr.height};
  }
  static void ExpectBoxes(const std::vector<RectNode*>& children, const std::vector<Box>& want, const char* what) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ(children.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      Box b = BoxOf(children[i]);
      EXPECT_NEAR(b.left, want[i].left, 1e-3) << what << ", child " << i << " left";
      EXPECT_NEAR(b.top, want[i].top, 1e-3) << what << ", child " << i << " top";
      EXPECT_NEAR(b.width, want[i].width, 1e-3) << what << ", child " << i << " width";
      EXPECT_NEAR(b.height, want[i].height, 1e-3) << what << ", child " << i << " height";
    }
  }
};

// Along the row: three children of min 20 and preferred 50 in a 300-wide group with padding 5
// left and right and spacing 10, unless a case says otherwise.
TEST_F(LayoutTest, HorizontalGroupPlacesItsRowByPaddingSpacingAlignmentAndFlexibleSpace) {
  struct Case {
    // Cases name only what differs from these defaults. Designated initializers must follow the
    // order of the fields, so a new field has to go where the existing cases can still list theirs
    // in sequence.
    const char* name;
    float groupWidth = 300;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool control = true, expand = false, reverse = false;
    std::array<float, 3> flexible{-1, -1, -1};
    std::array<float, 3> lefts, widths;
  };
  // The inner width is 290 and the preferred row takes 3 * 50 + 2 * 10 = 170, leaving 120.
  // Centring shifts the row by 60, right alignment by 120; expansion adds 40 to each child;
  // weights 1, 2, 0 add 40, 80 and 0. At a width of 120, 90 is left for children between 60 (min)
  // and 150 (preferred), a third of the way, so each gets 20 + 30 / 3 = 30. With sizes kept, 150
  // is spare, cells are 90 wide, and centring a 40-wide child adds 25.
  const Case cases[] = {
      {.name = "preferred sizes, upper left", .lefts = {5, 65, 125}, .widths = {50, 50, 50}},
      {.name = "centred", .alignment = TextAnchor::MiddleCenter, .lefts = {65, 125, 185}, .widths = {50, 50, 50}},
      {.name = "right", .alignment = TextAnchor::LowerRight, .lefts = {125, 185, 245}, .widths = {50, 50, 50}},
      {.name = "force expand shares the surplus", .expand = true, .lefts = {5, 105, 205}, .widths = {90, 90, 90}},
      {.name = "flexible weights share the surplus", .flexible = {1, 2, 0}, .lefts = {5, 105, 245},
       .widths = {90, 130, 50}},
      {.name = "too narrow: between min and preferred", .groupWidth = 120, .lefts = {5, 45, 85},
       .widths = {30, 30, 30}},
      {.name = "narrower than the min: min sizes overflow", .groupWidth = 50, .lefts = {5, 35, 65},
       .widths = {20, 20, 20}},
      {.name = "reversed", .reverse = true, .lefts = {125, 65, 5}, .widths = {50, 50, 50}},
      // Not controlled: the children keep their own width of 40; expansion widens only the cell.
      {.name = "sizes kept", .control = false, .lefts = {5, 55, 105}, .widths = {40, 40, 40}},
      {.name = "sizes kept, cells expanded", .control = false, .expand = true, .lefts = {5, 105, 205},
       .widths = {40, 40, 40}},
      {.name = "sizes kept, centred in expanded cells", .alignment = TextAnchor::UpperCenter, .control = false,
       .expand = true, .lefts = {30, 130, 230}, .widths = {40, 40, 40}},
  };
  for (const Case& c : cases) {
    // Each case builds its own row after the reset, and no pointer from an earlier case is used
    // past this point.
    EngineLoop::Reset();
    RectNode* group = Ui("row", nullptr, {c.groupWidth, 100});
    auto* h = group->sceneObject()->AddComponent<HorizontalLayoutGroup>();
    // Padding is given as left, right, top, bottom.
    h->SetPadding({5, 5, 0, 0});
    h->SetSpacing(10);
    h->SetChildAlignment(c.alignment);
    h->SetChildControlWidth(c.control);
    h->SetChildForceExpandWidth(c.expand);
    h->SetReverseArrangement(c.reverse);
    std::vector<RectNode*> kids;
    for (float f : c.flexible) kids.push_back(Element(group, 20, 50, f));
    // Rebuilding directly needs no frame and no canvas; the setters above only change inputs, and
    // positions are read after this call.
    LayoutRebuilder::ForceRebuildLayoutImmediate(group);
    for (size_t i = 0; i < kids.size(); ++i) {
      Box b = BoxOf(kids[i]);
      EXPECT_NEAR(b.left, c.lefts[i], 1e-3) << c.name << ", child " << i;
      EXPECT_NEAR(b.width, c.widths[i], 1e-3) << c.name << ", child " << i;
    }
  }
}

// Across the row: children of min height 10 and preferred 30 in a group 100 high with padding 5 at
// the top and bottom.
TEST_F(LayoutTest, HorizontalGroupSizesAndAlignsChildrenAcrossTheRow) {
  struct Case {
    const char* name;
    TextAnchor alignment;
    bool control, expand;
    float top, height;
  };
  // The inner height is 90. A child of 30 leaves 60 spare, so the middle is 5 + 30 = 35 and the
  // bottom 5 + 60 = 65. When the height is not controlled the child keeps its 20, leaving 70 spare
  // and a top of 5 + 35 = 40.
  const Case cases[] = {
      {"expanded to the inner height", TextAnchor::UpperLeft, true, true, 5, 90},
      {"preferred height at the top", TextAnchor::UpperLeft, true, false, 5, 30},
      {"preferred height in the middle", TextAnchor::MiddleLeft, true, false, 35, 30},
      {"preferred height at the bottom", TextAnchor::LowerLeft, true, false, 65, 30},
      {"own height kept, centred", TextAnchor::MiddleCenter, false, false, 40, 20},
  };
  for (const Case& c : cases) {
    EngineLoop::Reset();
    RectNode* group = Ui("row", nullptr, {300, 100});
    auto* h = group->sceneObject()->AddComponent<HorizontalLayoutGroup>();
    h->SetPadding({0, 0, 5, 5});
    h->SetChildAlignment(c.alignment);
    h->SetChildControlHeight(c.control);
    h->SetChildForceExpandHeight(c.expand);
    RectNode* kid = Element(group, 20, 50, -1);
    LayoutRebuilder::ForceRebuildLayoutImmediate(group);
    Box b = BoxOf(kid);
    EXPECT_NEAR(b.top, c.top, 1e-3) << c.name;
    EXPECT_NEAR(b.height, c.height, 1e-3) << c.name;
  }
}

// The two axes are worked out separately: heights are stacked with spacing, so tops step by 50 +
// 10, while each width is aligned on its own within the padding.
TEST_F(LayoutTest, VerticalGroupStacksDownwardsFromTheTop) {
  RectNode* group = Ui("column", nullptr, {100, 300});
  auto* v = group->sceneObject()->AddComponent<VerticalLayoutGroup>();
  v->SetPadding({10, 10, 5, 5});
  v->SetSpacing(10);
  v->SetChildForceExpandHeight(false);
  v->SetChildForceExpandWidth(false);
  std::vector<RectNode*> kids;
  for (int i = 0; i < 3; ++i) kids.push_back(Element(group, 20, 60, -1, 10, 50));
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  ExpectBoxes(kids, {{10, 5, 60, 50}, {10, 65, 60, 50}, {10, 125, 60, 50}}, "upper left");

  // The stack is 170 high in an inner height of 290, so lower alignment moves it down by 120 to
  // 125. Across, 60 in an inner width of 80 leaves 20, half of which is added to the left padding
  // of 10.
  v->SetChildAlignment(TextAnchor::LowerCenter);
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  ExpectBoxes(kids, {{20, 125, 60, 50}, {20, 185, 60, 50}, {20, 245, 60, 50}}, "lower centre");

  // The group states what it needs: the sum down the column, the largest across it.
  EXPECT_FLOAT_EQ(v->preferredHeight(), 10 + 3 * 50 + 2 * 10);
  // The figures include the padding, so an enclosing group or a fitter can use them as they are:
  // 180 preferred, 60 min and 80 across.
  EXPECT_FLOAT_EQ(v->minHeight(), 10 + 3 * 10 + 2 * 10);
  EXPECT_FLOAT_EQ(v->preferredWidth(), 20 + 60);
}

// Scale changes how much of the row a child takes, not the size written to it, so size and
// position are checked separately.
TEST_F(LayoutTest, ChildScaleCountsTheScaledSize) {
  RectNode* group = Ui("row", nullptr, {300, 100});
  auto* h = group->sceneObject()->AddComponent<HorizontalLayoutGroup>();
  h->SetSpacing(10);
  h->SetChildForceExpandWidth(false);
  h->SetChildScaleWidth(true);
  RectNode* big = Element(group, 20, 50, -1);
  big->SetLocalScale({2, 1, 1});
  RectNode* next = Element(group, 20, 50, -1);
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  // The doubled child keeps its width of 50 and takes 100 of the row.
  EXPECT_FLOAT_EQ(big->sizeDelta().x, 50);
  // BoxOf would report 25 here, since it leaves the scale out; the pivot's position shows the
  // doubled extent directly.
  EXPECT_FLOAT_EQ(big->anchoredPosition().x, 50);  // its centre, 100 wide from the left edge
  EXPECT_NEAR(BoxOf(next).left, 110, 1e-3);
  EXPECT_FLOAT_EQ(h->preferredWidth(), 100 + 10 + 50);
}

TEST_F(LayoutTest, GroupsLeaveOutInactiveChildrenAndThoseThatIgnoreLayout) {
  RectNode* group = Ui("row", nullptr, {300, 100});
  auto* h = group->sceneObject()->AddComponent<HorizontalLayoutGroup>();
  h->SetChildForceExpandWidth(false);
  RectNode* a = Element(group, 0, 50, -1);
  // The two left-out children stand between a and b, so b lands at 50 only if neither takes any
  // room.
  RectNode* hidden = Element(group, 0, 50, -1);
  RectNode* ignoring = Element(group, 0, 50, -1);
  RectNode* b = Element(group, 0, 50, -1);
  hidden->sceneObject()->SetActive(false);
  ignoring->sceneObject()->GetComponent<LayoutElement>()->SetIgnoreLayout(true);
  // A position the group would not produce, so that any placement of this child would show up
  // below.
  ignoring->SetAnchoredPosition({7, 7});
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  EXPECT_EQ(h->rectChildren(), (std::vector<RectNode*>{a, b}));
  EXPECT_NEAR(BoxOf(b).left, 50, 1e-3);
  EXPECT_EQ(ignoring->anchoredPosition(), (Vector2{7, 7}));
}

// Each step changes one setting on top of the previous ones, so the order of the steps matters.
// Both elements start with the same priority, and `high` outranks `low` only after
// SetLayoutPriority.
TEST_F(LayoutTest, LayoutPropertiesGoByPriorityThenSize) {
  RectNode* r = Ui("item", nullptr, {10, 10});
  auto* low = r->sceneObject()->AddComponent<LayoutElement>();
  auto* high = r->sceneObject()->AddComponent<LayoutElement>();
  low->SetPreferredWidth(80);
  high->SetPreferredWidth(30);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(r), 80) << "equal priority: the larger";
  high->SetLayoutPriority(2);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(r), 30) << "higher priority wins";
  // With the higher priority stating nothing, the reading falls through to the lower element
  // instead of stopping at -1 or 0.
  high->SetPreferredWidth(-1);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(r), 80) << "a negative value states nothing";
  // The min and the preferred figure are read separately and the larger is returned: 120 against
  // 80.
  low->SetMinWidth(120);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(r), 120) << "preferred is never below min";
  // This takes away both the 80 and the 120. `high` is still enabled but its preferred width is
  // -1, so the fallback of 0 is what remains.
  low->SetEnabled(false);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(r), 0) << "disabled elements state nothing";
  EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(r), 0);
}

// Five 100 x 50 cells with spacing 10 in a 300 x 300 group: two fit across.
TEST_F(LayoutTest, GridFillsFromItsStartCornerAlongItsStartAxis) {
  using G = GridLayoutGroup;
  struct Case {
    const char* name;
    G::Corner corner;
    G::Axis axis;
    G::Constraint constraint;
    // The Flexible cases pass 2 as well, yet the count does not apply to them: the column case
    // puts all five cells in one column.
    int count;
    TextAnchor alignment;
    std::array<float, 5> lefts, tops;
  };
  // Three columns would need 320 and so do not fit in 300, while five rows need 5 * 50 + 4 * 10 =
  // 290 and do. A fixed count is kept even when it overflows, as three columns do. Two fixed rows
  // for five cells make three columns. The corner flips positions only within the used block, so
  // starting at the lower left puts the first row at 120. That block is 210 x 170, and centring it
  // adds 45 and 65.
  const Case cases[] = {
      {"rows from the upper left", G::Corner::UpperLeft, G::Axis::Horizontal, G::Constraint::Flexible, 2,
       TextAnchor::UpperLeft, {0, 110, 0, 110, 0}, {0, 0, 60, 60, 120}},
      {"rows from the upper right", G::Corner::UpperRight, G::Axis::Horizontal, G::Constraint::Flexible, 2,
       TextAnchor::UpperLeft, {110, 0, 110, 0, 110}, {0, 0, 60, 60, 120}},
      {"rows from the lower left", G::Corner::LowerLeft, G::Axis::Horizontal, G::Constraint::Flexible, 2,
       TextAnchor::UpperLeft, {0, 110, 0, 110, 0}, {120, 120, 60, 60, 0}},
      {"rows from the lower right", G::Corner::LowerRight, G::Axis::Horizontal, G::Constraint::Flexible, 2,
       TextAnchor::UpperLeft, {110, 0, 110, 0, 110}, {120, 120, 60, 60, 0}},
      {"columns: five rows fit, one column", G::Corner::UpperLeft, G::Axis::Vertical, G::Constraint::Flexible, 2,
       TextAnchor::UpperLeft, {0, 0, 0, 0, 0}, {0, 60, 120, 180, 240}},
      {"three fixed columns", G::Corner::UpperLeft, G::Axis::Horizontal, G::Constraint::FixedColumnCount, 3,
       TextAnchor::UpperLeft, {0, 110, 220, 0, 110}, {0, 0, 0, 60, 60}},
      {"two fixed rows, by rows", G::Corner::UpperLeft, G::Axis::Horizontal, G::Constraint::FixedRowCount, 2,
       TextAnchor::UpperLeft, {0, 110, 220, 0, 110}, {0, 0, 0, 60, 60}},
      {"two fixed rows, by columns", G::Corner::UpperLeft, G::Axis::Vertical, G::Constraint::FixedRowCount, 2,
       TextAnchor::UpperLeft, {0, 0, 110, 110, 220}, {0, 60, 0, 60, 0}},
      {"the used block centred", G::Corner::UpperLeft, G::Axis::Horizontal, G::Constraint::Flexible, 2,
       TextAnchor::MiddleCenter, {45, 155, 45, 155, 45}, {65, 65, 125, 125, 185}},
  };
  for (const Case& c : cases) {
    EngineLoop::Reset();
    RectNode* group = Ui("grid", nullptr, {300, 300});
    auto* g = group->sceneObject()->AddComponent<GridLayoutGroup>();
    g->SetCellSize({100, 50});
    g->SetSpacing({10, 10});
    g->SetStartCorner(c.corner);
    g->SetStartAxis(c.axis);
    g->SetConstraint(c.constraint);
    g->SetConstraintCount(c.count);
    g->SetChildAlignment(c.alignment);
    std::vector<RectNode*> kids;
    // The cells' own size of 1 x 1 must not survive: the grid gives every child the cell size,
    // which the width and height checks below confirm.
    for (int i = 0; i < 5; ++i) kids.push_back(Ui("cell", group, {1, 1}));
    LayoutRebuilder::ForceRebuildLayoutImmediate(group);
    for (int i = 0; i < 5; ++i) {
      Box b = BoxOf(kids[i]);
      EXPECT_NEAR(b.left, c.lefts[i], 1e-3) << c.name << ", cell " << i;
      EXPECT_NEAR(b.top, c.tops[i], 1e-3) << c.name << ", cell " << i;
      EXPECT_NEAR(b.width, 100, 1e-3) << c.name;
      EXPECT_NEAR(b.height, 50, 1e-3) << c.name;
    }
  }
}

// The inner width is 220, so two columns fit (210) and five cells need three rows. The preferred
// width does not look at the actual width: it takes three columns, the rounded-up square root of
// five. The trailing - 10 in the sums removes the spacing after the last cell.
TEST_F(LayoutTest, GridStatesTheSizeOfItsCells) {
  RectNode* group = Ui("grid", nullptr, {230, 300});
  auto* g = group->sceneObject()->AddComponent<GridLayoutGroup>();
  g->SetCellSize({100, 50});
  g->SetSpacing({10, 10});
  g->SetPadding({5, 5, 3, 3});
  for (int i = 0; i < 5; ++i) Ui("cell", group, {1, 1});
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  // Flexible: at least one column, a square-ish block preferred; rows follow the width (two fit).
  EXPECT_FLOAT_EQ(g->minWidth(), 10 + 100);
  EXPECT_FLOAT_EQ(g->preferredWidth(), 10 + 3 * 110 - 10);
  EXPECT_FLOAT_EQ(g->preferredHeight(), 6 + 3 * 60 - 10);
  EXPECT_FLOAT_EQ(g->flexibleWidth(), -1);

  // Four fixed columns leave no choice, so the min width is that of all four, 440, and five cells
  // take two rows, 116 high.
  g->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
  g->SetConstraintCount(4);
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  EXPECT_FLOAT_EQ(g->minWidth(), 10 + 4 * 110 - 10);
  EXPECT_FLOAT_EQ(g->preferredHeight(), 6 + 2 * 60 - 10);

  // A count below one is raised to one when set, so the grid never divides the cells among zero
  // columns or rows.
  g->SetConstraintCount(0);
  EXPECT_EQ(g->constraintCount(), 1);
  // No children: nothing placed, nothing divided by zero.
  for (Node* c : std::vector<Node*>(group->children())) c->sceneObject()->SetActive(false);
  LayoutRebuilder::ForceRebuildLayoutImmediate(group);
  EXPECT_TRUE(g->rectChildren().empty());
}

TEST_F(LayoutTest, ContentSizeFitterSizesItsRectToTheGroupsFigures) {
  struct Case {
    const char* name;
    ContentSizeFitter::FitMode fit;
    bool stretched;
    float height;
  };
  using F = ContentSizeFitter::FitMode;
  const Case cases[] = {
      {"preferred", F::PreferredSize, false, 10 + 3 * 50 + 2 * 10},
      {"min", F::MinSize, false, 10 + 3 * 10 + 2 * 10},
      {"preferred under stretched anchors", F::PreferredSize, true, 10 + 3 * 50 + 2 * 10},
      {"unconstrained keeps the size", F::Unconstrained, false, 77},
  };
  for (const Case& c : cases) {
    EngineLoop::Reset();
    // Only a plain rect node despite its name: it gives the stretched case a parent of known
    // height to stretch against.
    RectNode* canvas = Ui("canvas", nullptr, {400, 400});
    RectNode* list = Ui("list", canvas, {100, 77});
    if (c.stretched) {
      list->SetAnchorMin({0, 0});
      list->SetAnchorMax({1, 1});
      // With anchors spanning the parent's 400, a delta of -323 gives the same starting height of
      // 77. To reach 180 the fitter has to arrive at a delta of -220, not 180.
      list->SetSizeDelta({0, 77 - 400});
    }
    auto* v = list->sceneObject()->AddComponent<VerticalLayoutGroup>();
    v->SetPadding({0, 0, 5, 5});
    v->SetSpacing(10);
    // The fitter is added after the group, yet its size must be in place before the group
    // positions the children. Component order does not decide this: self controllers run before
    // groups on each object.
    auto* fitter = list->sceneObject()->AddComponent<ContentSizeFitter>();
    fitter->SetVerticalFit(c.fit);
    std::vector<RectNode*> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(Element(list, 20, 60, -1, 10, 50));
    LayoutRebuilder::ForceRebuildLayoutImmediate(list);
    EXPECT_NEAR(list->rect().height, c.height, 1e-3) << c.name;
    // The group laid its children out in the fitted height: the last one ends at the padding.
    if (c.fit == F::PreferredSize) {
      EXPECT_NEAR(BoxOf(kids[2]).top + BoxOf(kids[2]).height, c.height - 5, 1e-3) << c.name;
    }
  }
}

// One pass is enough because the figures are gathered from the children up before sizes are set
// from the root down: the outer group already knows what each row needs when it sizes it.
TEST_F(LayoutTest, NestedGroupsAreSizedFromTheirChildrenInOnePass) {
  RectNode* outer = Ui("outer", nullptr, {400, 400});
  auto* v = outer->sceneObject()->AddComponent<VerticalLayoutGroup>();
  v->SetChildForceExpandWidth(false);
  v->SetChildForceExpandHeight(false);
  auto row = [&](int n, float w, float h) {
    // The row's 1 x 1 is a placeholder that the outer group replaces with the row's preferred
    // size.
    RectNode* r = Ui("row", outer, {1, 1});
    auto* g = r->sceneObject()->AddComponent<HorizontalLayoutGroup>();
    g->SetSpacing(10);
    g->SetChildForceExpandWidth(false);
    g->SetChildForceExpandHeight(false);
    std::vector<RectNode*> kids;
    for (int i = 0; i < n; ++i) kids.push_back(Element(r, w, w, -1, h, h));
    return std::pair{r, kids};
  };
  auto [a, aKids] = row(2, 60, 30);
  auto [b, bKids] = row(3, 50, 40);
  LayoutRebuilder::ForceRebuildLayoutImmediate(outer);
  // The first row needs 2 * 60 + 10 = 130, the second 3 * 50 + 2 * 10 = 170, and the second starts
  // below the first's height of 30.
  ExpectBoxes({a, b}, {{0, 0, 130, 30}, {0, 30, 170, 40}}, "rows");
  ExpectBoxes(bKids, {{0, 0, 50, 40}, {60, 0, 50, 40}, {120, 0, 50, 40}}, "second row");

  // A change deep inside marks the topmost group: one rebuild redoes the whole tree.
  bKids[0]->sceneObject()->GetComponent<LayoutElement>()->SetPreferredWidth(80);
  // The mark climbs from the item through its row to the outer group, and only that topmost root
  // is listed; the row is laid out as part of it.
  EXPECT_EQ(LayoutRebuilder::MarkedRoots(), std::vector<RectNode*>{outer});
  LayoutRebuilder::RebuildMarked();
  EXPECT_TRUE(LayoutRebuilder::MarkedRoots().empty());
  // The widened item makes the row 80 + 50 + 50 + 20 = 200, and the last item starts at 80 + 10 +
  // 50 + 10 = 150.
  ExpectBoxes({b}, {{0, 30, 200, 40}}, "second row after the change");
  EXPECT_NEAR(BoxOf(bKids[2]).left, 150, 1e-3);
}

TEST_F(LayoutTest, AChangeRelaysOutOnlyItsOwnLayoutRoot) {
  RectNode* first = Ui("first", nullptr, {300, 100});
  first->sceneObject()->AddComponent<HorizontalLayoutGroup>()->SetChildForceExpandWidth(false);
  RectNode* firstKid = Element(first, 0, 50, -1);
  RectNode* second = Ui("second", nullptr, {300, 100});
  // Force expansion stays at its default here, so the only child fills all 300 rather than its
  // preferred 50.
  second->sceneObject()->AddComponent<HorizontalLayoutGroup>();
  RectNode* secondKid = Element(second, 0, 50, -1);
  LayoutRebuilder::RebuildMarked();  // what building them marked
  // Resetting after the build's marks are worked off makes the count below cover only the one
  // change.
  LayoutRebuilder::ResetRebuildCount();

  firstKid->sceneObject()->GetComponent<LayoutElement>()->SetPreferredWidth(70);
  EXPECT_EQ(LayoutRebuilder::MarkedRoots(), std::vector<RectNode*>{first});
  LayoutRebuilder::RebuildMarked();
  EXPECT_EQ(LayoutRebuilder::rebuildCount(), 1);
  EXPECT_FLOAT_EQ(firstKid->sizeDelta().x, 70);
  EXPECT_FLOAT_EQ(secondKid->sizeDelta().x, 300);

  // Marking twice before a rebuild keeps one mark; a plain object outside any group marks nothing.
  firstKid->sceneObject()->GetComponent<LayoutElement>()->SetPreferredWidth(71);
  firstKid->sceneObject()->GetComponent<LayoutElement>()->SetPreferredWidth(72);
  LayoutRebuilder::MarkLayoutForRebuild(Ui("loose", nullptr, {5, 5}));
  EXPECT_EQ(LayoutRebuilder::MarkedRoots(), std::vector<RectNode*>{first});

  // A root destroyed before the rebuild is skipped.
  SceneObject::DestroyImmediate(first->sceneObject());
  LayoutRebuilder::ResetRebuildCount();
  LayoutRebuilder::RebuildMarked();
  EXPECT_EQ(LayoutRebuilder::rebuildCount(), 0);
}

TEST_F(LayoutTest, AChildMovedBetweenGroupsRelaysOutBoth) {
  RectNode* left = Ui("left", nullptr, {300, 100});
  left->sceneObject()->AddComponent<HorizontalLayoutGroup>()->SetChildForceExpandWidth(false);
  RectNode* right = Ui("right", nullptr, {300, 100});
  right->sceneObject()->AddComponent<HorizontalLayoutGroup>()->SetChildForceExpandWidth(false);
  // Plain rect nodes: nothing on them hears the move, their nodes tell the layout.
  RectNode* a = Ui("a", left, {50, 50});
  RectNode* b = Ui("b", left, {50, 50});
  RectNode* c = Ui("c", right, {50, 50});
  // These nodes state no layout figures, so the groups must leave their widths alone for each to
  // keep its 50.
  for (RectNode* g : {left, right}) g->sceneObject()->GetComponent<HorizontalLayoutGroup>()->SetChildControlWidth(false);
  LayoutRebuilder::RebuildMarked();
  EXPECT_NEAR(BoxOf(b).left, 50, 1e-3);

  a->SetParent(right, false);
  // Both the old and the new parent have to be marked: one to close the gap, the other to make
  // room. Only the count is checked, as the order of the marks is not part of the rule.
  auto marked = LayoutRebuilder::MarkedRoots();
  EXPECT_EQ(marked.size(), 2u);
  LayoutRebuilder::RebuildMarked();
  EXPECT_NEAR(BoxOf(b).left, 0, 1e-3) << "the row it left closes up";
  EXPECT_NEAR(BoxOf(c).left, 0, 1e-3);
  EXPECT_NEAR(BoxOf(a).left, 50, 1e-3) << "appended to the row it joined";
}

TEST_F(LayoutTest, TheCanvasRebuildLaysOutBeforeItBuildsTheGraphics) {
  RectNode* canvas = Ui("canvas", nullptr, {400, 300});
  canvas->sceneObject()->AddComponent<Canvas>();
  RectNode* row = Ui("row", canvas, {300, 50});
  auto* h = row->sceneObject()->AddComponent<HorizontalLayoutGroup>();
  h->SetChildForceExpandWidth(false);
  h->SetChildForceExpandHeight(false);
  // Images prefer their sprites' sizes.
  auto texture = std::make_shared<Texture2D>(64, 64);
  std::vector<Image*> images;
  for (float w : {40.0f, 24.0f}) {
    // The starting 5 x 5 differs from both sprite widths, so a mesh built before the layout ran
    // would be caught below.
    RectNode* r = Ui("image", row, {5, 5});
    auto* image = r->sceneObject()->AddComponent<Image>();
    image->SetSprite(Sprite::Create(texture, {0, 0, w, 20}));
    images.push_back(image);
  }
  EngineLoop::RunFrame();
  for (size_t i = 0; i < images.size(); ++i) {
    float want = i == 0 ? 40 : 24;
    EXPECT_FLOAT_EQ(images[i]->rectNode()->rect().width, want);
    // The mesh the graphic handed on this same frame is already the laid-out size.
    auto mesh = images[i]->canvasRenderer()->GetMesh();
    // Stops the test here, since the mesh is dereferenced next.
    ASSERT_TRUE(mesh) << i;
    // The bounds start inverted, so the first vertex sets both and hi - lo is the mesh's width.
    float lo = 1e9f, hi = -1e9f;
    for (Vector3 v : mesh->vertices) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    EXPECT_FLOAT_EQ(hi - lo, want) << i;
  }
  EXPECT_TRUE(LayoutRebuilder::MarkedRoots().empty());

  // A new sprite changes the preferred size: relaid out at the next frame's rebuild.
  images[1]->SetSprite(Sprite::Create(texture, {0, 0, 64, 20}));
  EXPECT_EQ(LayoutRebuilder::MarkedRoots(), std::vector<RectNode*>{row});
  EngineLoop::RunFrame();
  EXPECT_FLOAT_EQ(images[1]->rectNode()->rect().width, 64);
  EXPECT_TRUE(LayoutRebuilder::MarkedRoots().empty());
}

}  // namespace
}  // namespace engine
