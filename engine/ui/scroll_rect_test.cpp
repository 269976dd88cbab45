#include "engine/ui/scroll_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/testing/core_test_support.h"
#include "engine/ui/event_system/execute_events.h"
#include "engine/ui/layout/content_size_fitter.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/rect_node.h"

namespace engine {
namespace {

// A 200 x 200 viewport covering screen pixels 0..200 (an overlay, no camera), with a content 200
// wide and 600 high hanging from its top edge: at the start the content's top shows.
class ScrollRectTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto* so = SceneObject::Create("scroll", RectNode::StaticType());
    view = static_cast<RectNode*>(so->node());
    view->SetSizeDelta({200, 200});
    view->SetAnchoredPosition({100, 100});
    auto* cso = SceneObject::Create("content", RectNode::StaticType());
    content = static_cast<RectNode*>(cso->node());
    content->SetParent(view, false);
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0, 1});
    content->SetSizeDelta({0, 600});
    content->SetAnchoredPosition({0, 0});
    scroll = so->AddComponent<ScrollRect>();
    scroll->content = Ref<RectNode>(content);
    scroll->horizontal = false;
  }
  float y() const { return content->anchoredPosition().y; }
  // A drag from the middle of the view by (dx, dy) pixels in one move.
  void DragBy(float dx, float dy) {
    scroll->BeginDrag({100, 100}, nullptr);
    scroll->Drag({100 + dx, 100 + dy}, nullptr);
  }
  void Run(float seconds, float dt) {
    for (float t = 0; t < seconds - 1e-6f; t += dt) scroll->Step(dt);
  }
  RectNode* view = nullptr;
  RectNode* content = nullptr;
  ScrollRect* scroll = nullptr;
};

TEST_F(ScrollRectTest, NormalizedPositionRoundTripsAndMovesTheContent) {
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1) << "the top shows";
  // 400 pixels of the content are hidden: normalized 0 shows its bottom.
  for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
    scroll->SetVerticalNormalizedPosition(v);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), v, 1e-4) << v;
    EXPECT_NEAR(y(), (1 - v) * 400, 1e-3) << v;
  }
  scroll->SetVelocity({0, 50});
  scroll->SetVerticalNormalizedPosition(0.5f);
  EXPECT_EQ(scroll->velocity().y, 0) << "a jump stops the motion on that axis";

  // Horizontal scrolling is off: x never moves, whatever is asked.
  scroll->SetHorizontalNormalizedPosition(0.7f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, 0);

  // A content wider than the view scrolls across the same way.
  scroll->horizontal = true;
  content->SetSizeDelta({200, 600});  // 400 wide: 200 pixels hidden
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0) << "its left edge shows";
  scroll->SetHorizontalNormalizedPosition(0.75f);
  EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 0.75f, 1e-4);
  EXPECT_NEAR(content->anchoredPosition().x, -150, 1e-3);
  EXPECT_NEAR(scroll->normalizedPosition().y, 0.5f, 1e-4) << "across leaves the height alone";

  // A content no taller than the view has nothing hidden: it stays where it is.
  content->SetSizeDelta({0, 150});
  content->SetAnchoredPosition({0, 0});
  scroll->SetVerticalNormalizedPosition(0.3f);
  EXPECT_FLOAT_EQ(y(), 0);
}

TEST_F(ScrollRectTest, DraggingPastAnEdgeFollowsTheMovementType) {
  struct Case {
    ScrollRect::MovementType type;
    float yAfterPull;  // the content's top pulled 50 pixels down from the view's top
  };
  // Elastic: a 50-pixel pull moves the content (1 - 1 / (50 * 0.55 / 200 + 1)) * 200 = 24.18.
  const Case cases[] = {{ScrollRect::MovementType::Unrestricted, -50},
                        {ScrollRect::MovementType::Elastic, -24.1758f},
                        {ScrollRect::MovementType::Clamped, 0}};
  for (const Case& c : cases) {
    content->SetAnchoredPosition({0, 0});
    scroll->StopMovement();
    scroll->movementType = c.type;
    DragBy(0, -50);
    EXPECT_NEAR(y(), c.yAfterPull, 1e-3) << int(c.type);
    scroll->Drag({100, 100 + 100}, nullptr);  // within the content: followed one to one everywhere
    EXPECT_NEAR(y(), 100, 1e-3) << int(c.type);
    scroll->EndDrag();
  }
}

TEST_F(ScrollRectTest, ElasticContentSpringsBackWithoutOvershooting) {
  scroll->movementType = ScrollRect::MovementType::Elastic;
  scroll->inertia = false;
  DragBy(0, -80);
  scroll->EndDrag();
  float before = y();
  ASSERT_LT(before, -10);
  float previous = before;
  for (int i = 0; i < 50; ++i) {  // one second at 50 frames a second
    scroll->Step(0.02f);
    EXPECT_GE(y(), previous - 1e-4) << "frame " << i;
    EXPECT_LE(y(), 1e-4) << "frame " << i;
    previous = y();
  }
  EXPECT_NEAR(y(), 0, 0.5);
  // Past the bottom edge it comes back up to the last position that shows the bottom.
  content->SetAnchoredPosition({0, 460});
  Run(1, 0.02f);
  EXPECT_NEAR(y(), 400, 0.5);
}

TEST_F(ScrollRectTest, InertiaDecaysByTheDecelerationRatePerSecond) {
  scroll->movementType = ScrollRect::MovementType::Unrestricted;
  content->SetAnchoredPosition({0, 0});
  scroll->SetVelocity({0, 1000});
  scroll->Step(0.1f);
  float v1 = 1000 * std::pow(0.135f, 0.1f);
  EXPECT_NEAR(scroll->velocity().y, v1, 1e-2);
  EXPECT_NEAR(y(), v1 * 0.1f, 1e-2);
  Run(0.9f, 0.1f);
  EXPECT_NEAR(scroll->velocity().y, 135, 0.05) << "after one second: times the rate";
  // The same second in smaller steps decays the same.
  scroll->SetVelocity({0, 1000});
  Run(1, 0.01f);
  EXPECT_NEAR(scroll->velocity().y, 135, 0.05);
  // Below one pixel a second it stops.
  scroll->SetVelocity({0, 1.2f});
  scroll->Step(1);
  EXPECT_EQ(scroll->velocity().y, 0);

  // Without inertia the content stops at once.
  scroll->inertia = false;
  scroll->SetVelocity({0, 500});
  float at = y();
  scroll->Step(0.1f);
  EXPECT_EQ(scroll->velocity().y, 0);
  EXPECT_FLOAT_EQ(y(), at);
}

TEST_F(ScrollRectTest, AReleasedDragCarriesOnAndStopsAtAClampedEdge) {
  scroll->movementType = ScrollRect::MovementType::Clamped;
  content->SetAnchoredPosition({0, 200});
  scroll->BeginDrag({100, 100}, nullptr);
  for (int i = 1; i <= 10; ++i) {  // 10 pixels up every 0.02 s: 500 pixels a second
    scroll->Drag({100, 100 + 10.0f * i}, nullptr);
    scroll->Step(0.02f);
  }
  scroll->EndDrag();
  EXPECT_NEAR(y(), 300, 1e-3);
  // The measured velocity closes in on 500 by a fifth each frame.
  EXPECT_NEAR(scroll->velocity().y, 500 * (1 - std::pow(0.8f, 10)), 0.5);
  float released = y();
  scroll->Step(0.02f);
  EXPECT_GT(y(), released) << "the content keeps moving after the release";
  Run(2, 0.02f);
  EXPECT_NEAR(y(), 400, 1e-3) << "it stops at the bottom edge";
  EXPECT_EQ(scroll->velocity().y, 0);
}

TEST_F(ScrollRectTest, TheWheelScrollsBySensitivityAndSwapsAxesForASingleAxisView) {
  scroll->movementType = ScrollRect::MovementType::Clamped;
  scroll->scrollSensitivity = 10;
  content->SetAnchoredPosition({0, 200});
  scroll->Scroll({0, 1});  // wheel up: the content moves down, what is above shows
  EXPECT_FLOAT_EQ(y(), 190);
  scroll->Scroll({-3, 0});  // only vertical: the sideways step scrolls vertically
  EXPECT_FLOAT_EQ(y(), 160);
  scroll->Scroll({0, -100});  // far past the bottom: clamped
  EXPECT_FLOAT_EQ(y(), 400);
}

TEST_F(ScrollRectTest, TheEventSystemDragsAndScrollsItThroughItsHandlers) {
  scroll->movementType = ScrollRect::MovementType::Clamped;
  content->SetAnchoredPosition({0, 200});
  SceneObject* target = scroll->sceneObject();
  PointerEventData e;
  e.position = {100, 100};
  scroll->SetVelocity({0, 300});
  ExecuteEvents::Execute(target, e, ExecuteEvents::initializePotentialDrag);
  EXPECT_EQ(scroll->velocity().y, 0) << "a press stops the motion";
  ExecuteEvents::Execute(target, e, ExecuteEvents::beginDragHandler);
  e.position = {100, 140};
  ExecuteEvents::Execute(target, e, ExecuteEvents::dragHandler);
  EXPECT_FLOAT_EQ(y(), 240);
  EXPECT_TRUE(scroll->dragging());
  ExecuteEvents::Execute(target, e, ExecuteEvents::endDragHandler);
  EXPECT_FALSE(scroll->dragging());

  // Another button does not drag.
  e.button = InputButton::Right;
  e.position = {100, 100};
  ExecuteEvents::Execute(target, e, ExecuteEvents::beginDragHandler);
  e.position = {100, 180};
  ExecuteEvents::Execute(target, e, ExecuteEvents::dragHandler);
  EXPECT_FLOAT_EQ(y(), 240);

  e.scrollDelta = {0, -2};
  ExecuteEvents::Execute(target, e, ExecuteEvents::scrollHandler);
  EXPECT_FLOAT_EQ(y(), 242);
}

TEST_F(ScrollRectTest, ListenersHearThePositionWhenItChanges) {
  std::vector<Vector2> heard;
  scroll->onValueChanged.AddListener([&](Vector2 v) { heard.push_back(v); });
  scroll->Step(0.02f);  // the first update reports where it is
  ASSERT_EQ(heard.size(), 1u);
  scroll->Step(0.02f);
  EXPECT_EQ(heard.size(), 1u) << "nothing moved";
  content->SetAnchoredPosition({0, 100});
  scroll->Step(0.02f);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_NEAR(heard.back().y, 0.75f, 1e-4);
}

TEST_F(ScrollRectTest, ALaidOutContentIsMeasuredAfterItsLayout) {
  // A column of ten rows 50 high that a size fitter makes 500 high: the scroll view reads the new
  // size before the frame's canvas rebuild has run.
  auto* v = content->sceneObject()->AddComponent<VerticalLayoutGroup>();
  v->SetChildControlHeight(false);
  v->SetChildForceExpandHeight(false);
  content->sceneObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
  for (int i = 0; i < 10; ++i) {
    auto* row = SceneObject::Create("row", RectNode::StaticType());
    static_cast<RectNode*>(row->node())->SetParent(content, false);
    static_cast<RectNode*>(row->node())->SetSizeDelta({200, 50});
  }
  scroll->SetVerticalNormalizedPosition(0);
  EXPECT_NEAR(content->rect().height, 500, 1e-3);
  EXPECT_NEAR(y(), 300, 1e-3);
}

}  // namespace
}  // namespace engine
