// The controls driven through the real event system: states of a selectable, button clicks,
// toggles in groups, slider and scrollbar values and drags.
#include "engine/ui/selectable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/button.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "engine/ui/toggle_group.h"

namespace engine {
namespace {

using S = Selectable::SelectionState;

// Adds the canvas registry's clean-up to the event fixture; its helpers place boxes, send pointer
// and key input and run frames.
class ControlsTest : public testing::UIEventTest {
 protected:
  void TearDown() override {
    // The registry is reached through static calls, so entries left in it could carry over into
    // the next test.
    CanvasUpdateRegistry::Clear();
    UIEventTest::TearDown();
  }
  // The cast is unchecked, so the object passed in must have a RectNode as its node.
  static RectNode* Rect(SceneObject* so) { return static_cast<RectNode*>(so->node()); }
};

// Takes one button through all five states in the order a user would cause them. Each state has
// its own red value, so the tint alone tells which colour was applied.
TEST_F(ControlsTest, PointerAndSelectionDriveTheStateAndItsTint) {
  SceneObject* so = Box("button", 10, 10, 100, 40);
  auto* b = so->AddComponent<Button>();
  ColorBlock c;
  c.normalColor = {1, 1, 1, 1};
  c.highlightedColor = {0.9f, 0.9f, 0.9f, 1};
  c.pressedColor = {0.5f, 0.5f, 0.5f, 1};
  c.selectedColor = {0.8f, 0.8f, 0.8f, 1};
  c.disabledColor = {0.2f, 0.2f, 0.2f, 0.5f};
  // Without a fade the tint reaches its target at once and can be compared exactly after each
  // event.
  c.fadeDuration = 0;
  b->SetColors(c);
  Graphic* g = b->targetGraphic.get();
  ASSERT_EQ(g, so->GetComponent<Image>()) << "the object's own graphic is the target";
  Frames(1);
  EXPECT_EQ(b->currentSelectionState(), S::Normal);

  Move(50, 20);
  EXPECT_EQ(b->currentSelectionState(), S::Highlighted);
  EXPECT_FLOAT_EQ(g->tint().r, 0.9f);
  Down(50, 20);
  EXPECT_EQ(b->currentSelectionState(), S::Pressed);
  EXPECT_FLOAT_EQ(g->tint().r, 0.5f);
  EXPECT_EQ(events->currentSelectedGameObject(), so) << "a press selects";
  Up(50, 20);
  // The pointer is still over the button, so both flags are set here; Selected outranks
  // Highlighted.
  EXPECT_EQ(b->currentSelectionState(), S::Selected);
  Move(300, 200);
  EXPECT_EQ(b->currentSelectionState(), S::Selected) << "leaving keeps the selection";
  Click(300, 200);  // a press on nothing takes the selection away
  // The move before this click already cleared the pointer-inside flag, so losing the selection
  // leaves nothing but Normal.
  EXPECT_EQ(b->currentSelectionState(), S::Normal);
  EXPECT_FLOAT_EQ(g->tint().r, 1.f);

  b->SetInteractable(false);
  EXPECT_EQ(b->currentSelectionState(), S::Disabled);
  EXPECT_FLOAT_EQ(g->tint().a, 0.5f);
}

TEST_F(ControlsTest, TheTintFadesOverTheFadeDuration) {
  auto* b = Box("button", 10, 10, 100, 40)->AddComponent<Button>();
  ColorBlock c;
  // The normal colour stays white, so red runs from 1 down to 0 and any value strictly between
  // shows a fade under way.
  c.highlightedColor = {0, 0, 0, 1};
  c.fadeDuration = 0.1f;  // five frames of 0.02 s
  b->SetColors(c);
  Frames(1);
  Move(50, 20);
  float partway = b->targetGraphic->tint().r;
  EXPECT_GT(partway, 0.f);
  EXPECT_LT(partway, 1.f);
  // The whole fade takes 0.1 / 0.02 = 5 frames, so six more are enough to finish it wherever the
  // move left it.
  Frames(6);
  EXPECT_FLOAT_EQ(b->targetGraphic->tint().r, 0.f);
}

TEST_F(ControlsTest, ACanvasGroupTurnsInteractionOffBelowIt) {
  SceneObject* panel = Box("panel", 0, 0, 200, 200);
  auto* group = panel->AddComponent<CanvasGroup>();
  auto* b = Box("button", 10, 10, 100, 40, panel)->AddComponent<Button>();
  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  Frames(1);
  group->interactable = false;
  // The group's flag is a plain member that tells nobody. The button's state follows when its
  // Update next compares the groups' answer with the last one.
  Frames(1);
  EXPECT_FALSE(b->IsInteractable());
  EXPECT_EQ(b->currentSelectionState(), S::Disabled);
  Click(50, 20);
  EXPECT_EQ(clicks, 0);
  group->interactable = true;
  Frames(1);
  Click(50, 20);
  // The refused click was not kept for later: the count is 1, not 2, once the group allows
  // interaction again.
  EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, SpriteSwapShowsEachStatesSpriteAndGivesTheOwnBack) {
  SceneObject* so = Box("button", 10, 10, 100, 40);
  auto* img = so->GetComponent<Image>();
  auto own = std::make_shared<Sprite>(), hover = std::make_shared<Sprite>(), press = std::make_shared<Sprite>();
  // The image has its own sprite before any state's sprite stands in, so the first swap has
  // something to store as base.
  img->SetSprite(own);
  auto* b = so->AddComponent<Button>();
  b->transition = Selectable::Transition::SpriteSwap;
  b->highlightedSprite = hover;
  b->pressedSprite = press;
  Frames(1);
  Move(50, 20);
  EXPECT_EQ(img->sprite(), hover);
  Down(50, 20);
  // Going from hover to press, the image still shows the sprite the control put there, so the base
  // stays own and does not become hover.
  EXPECT_EQ(img->sprite(), press);
  Up(50, 20);
  // The release leaves the button Selected, and selectedSprite is null, so the stored base comes
  // back although the pointer is still over the button.
  EXPECT_EQ(img->sprite(), own) << "selected has no sprite of its own";
}

TEST_F(ControlsTest, AButtonClicksOnReleaseOverItAndOnSubmit) {
  std::vector<std::string> log;
  auto* b = Box("button", 10, 10, 100, 40)->AddComponent<Button>();
  b->onClick.AddListener([&] { log.push_back("click"); });
  int second = b->onClick.AddListener([&] { log.push_back("second"); });
  Frames(1);
  Down(50, 20);
  EXPECT_TRUE(log.empty()) << "nothing before the release";
  Up(50, 20);
  EXPECT_EQ(log, (std::vector<std::string>{"click", "second"})) << "listeners in the order added";
  b->onClick.RemoveListener(second);
  // This press produces no click, but it selects the button, which is what lets the return key
  // reach it below.
  Down(50, 20);
  Up(300, 200);  // released elsewhere
  Key("return");  // selected: submit clicks
  // One new entry for two gestures: the release elsewhere adds none, the submit adds "click", and
  // the removed listener stays silent.
  EXPECT_EQ(log, (std::vector<std::string>{"click", "second", "click"}));
  b->SetEnabled(false);
  // Called directly, past the event system, so the button's own check has to refuse it.
  b->Click();
  EXPECT_EQ(log.size(), 3u) << "a disabled button does not click";
}

TEST_F(ControlsTest, ToggleFlipsOnClickAndShowsItsGraphic) {
  SceneObject* so = Box("toggle", 10, 10, 40, 40);
  SceneObject* check = Box("check", 15, 15, 30, 30, so);
  auto* t = so->AddComponent<Toggle>();
  t->graphic = Ref<Graphic>(check->GetComponent<Image>());
  // With no transition the graphic's alpha steps straight between 0 and 1 and can be read right
  // after a click.
  t->toggleTransition = Toggle::ToggleTransition::None;
  std::vector<bool> seen;
  t->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
  Frames(1);
  EXPECT_FLOAT_EQ(check->GetComponent<Image>()->tint().a, 0.f) << "off hides the graphic";
  Click(20, 20);  // on the check mark: the click goes up to the toggle
  EXPECT_TRUE(t->isOn());
  EXPECT_FLOAT_EQ(check->GetComponent<Image>()->tint().a, 1.f);
  Click(20, 20);
  EXPECT_FALSE(t->isOn());
  // Turns the toggle on silently, so the SetIsOn(true) after it finds the value unchanged. The
  // listener has therefore heard the two clicks and nothing else.
  t->SetIsOnWithoutNotify(true);
  t->SetIsOn(true);  // no change, no call
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(ControlsTest, AGroupKeepsOneOnAndOnlyOne) {
  SceneObject* g = SceneObject::Create("group");
  auto* group = g->AddComponent<ToggleGroup>();
  std::vector<Toggle*> ts;
  std::vector<std::string> log;
  for (int i = 0; i < 3; ++i) {
    // The toggles start at x = 10, 60 and 110 and are 40 wide, so a click at x = 80 lands on t1,
    // which covers 60 to 100.
    auto* t = Box(("t" + std::to_string(i)).c_str(), 10 + 50 * i, 10, 40, 40)->AddComponent<Toggle>();
    t->SetGroup(group);
    // i is captured by value because the listeners outlive the loop; log by reference, so that all
    // three write to one list.
    t->onValueChanged.AddListener([&log, i](bool on) { log.push_back(std::to_string(i) + (on ? " on" : " off")); });
    ts.push_back(t);
  }
  Frames(1);
  EXPECT_TRUE(ts[0]->isOn()) << "a group that may not be all off turns its first on";
  // Drops whatever the automatic turn-on logged, so the next check sees the click's calls alone.
  log.clear();

  Click(80, 20);  // t1
  // The order matters to listeners: the old toggle reports off before the new one reports on.
  EXPECT_EQ(log, (std::vector<std::string>{"0 off", "1 on"}));
  EXPECT_EQ(group->ActiveToggles(), (std::vector<Toggle*>{ts[1]}));
  Click(80, 20);  // t1 again: the last one on stays on, silently
  EXPECT_TRUE(ts[1]->isOn());
  EXPECT_EQ(log.size(), 2u);

  group->SetAllowSwitchOff(true);
  Click(80, 20);
  EXPECT_FALSE(group->AnyTogglesOn());
  ts[2]->SetIsOn(true);
  // Turning t0 on by call switches t2 off, as a click would; allowing all off does not allow two
  // on.
  ts[0]->SetIsOn(true);
  EXPECT_EQ(group->ActiveToggles(), (std::vector<Toggle*>{ts[0]})) << "one on at most";

  group->SetAllowSwitchOff(false);
  group->SetAllTogglesOff();
  EXPECT_FALSE(group->AnyTogglesOn()) << "all off by call, whatever the rule";
  ts[2]->sceneObject()->SetActive(false);
  // Three toggles joined and one was deactivated, which leaves two.
  EXPECT_EQ(group->toggles().size(), 2u) << "an inactive toggle leaves its group";
}

TEST_F(ControlsTest, SliderValueMath) {
  auto* s = Box("slider", 0, 0, 100, 20)->AddComponent<Slider>();
  // Each row sets limits, rounding and a value, then gives the expected value and its place in the
  // range. 3.6 in whole numbers becomes 4, at 4 / 10 = 0.4. Equal limits give 0 rather than a
  // division by zero. Reversed limits 1 to 0 put 0.25 at (0.25 - 1) / (0 - 1) = 0.75.
  struct Case {
    float min, max;
    bool whole;
    float set, value, normalized;
  } cases[] = {
      {0, 1, false, 0.25f, 0.25f, 0.25f}, {0, 1, false, 2, 1, 1},        {0, 1, false, -1, 0, 0},
      {0, 10, true, 3.4f, 3, 0.3f},       {0, 10, true, 3.6f, 4, 0.4f},  {10, 20, false, 15, 15, 0.5f},
      {5, 5, false, 7, 5, 0},             {1, 0, false, 0.25f, 0.25f, 0.75f},
  };
  // One slider serves all rows, so each row sets all three settings again before the value; what
  // the value passes through in between is not checked.
  for (const auto& c : cases) {
    s->SetMinValue(c.min);
    s->SetMaxValue(c.max);
    s->SetWholeNumbers(c.whole);
    s->SetValue(c.set);
    EXPECT_FLOAT_EQ(s->value(), c.value) << c.min << ".." << c.max << " set " << c.set;
    EXPECT_FLOAT_EQ(s->normalizedValue(), c.normalized) << c.min << ".." << c.max << " set " << c.set;
  }
  s->SetMinValue(0);
  s->SetMaxValue(10);
  s->SetWholeNumbers(true);
  // 0.66 of 0 to 10 is 6.6, which whole numbers round to 7.
  s->SetNormalizedValue(0.66f);
  EXPECT_FLOAT_EQ(s->value(), 7);
  std::vector<float> heard;
  s->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
  s->SetValue(7);
  s->SetValueWithoutNotify(2);
  s->SetMaxValue(1);  // the value follows the limits, and says so
  // Setting 7 again changes nothing and the silent 2 is not reported; lowering the maximum to 1
  // forces 2 down to 1, the single call heard.
  EXPECT_EQ(heard, (std::vector<float>{1}));
}

// No frame is run in this test, so the setters themselves have to move the anchors of the fill and
// the handle.
TEST_F(ControlsTest, SliderFillAndHandleFollowTheValueInEachDirection) {
  SceneObject* so = Box("slider", 0, 0, 100, 20);
  auto* s = so->AddComponent<Slider>();
  RectNode* fill = Rect(Box("fill", 0, 0, 0, 0, so));
  RectNode* handle = Rect(Box("handle", 0, 0, 10, 20, so));
  s->SetFillRect(fill);
  s->SetHandleRect(handle);
  s->SetValue(0.3f);
  EXPECT_EQ(fill->anchorMin(), (Vector2{0, 0}));
  EXPECT_EQ(fill->anchorMax(), (Vector2{0.3f, 1}));
  EXPECT_EQ(handle->anchorMin(), (Vector2{0.3f, 0}));
  s->SetDirection(Slider::Direction::RightToLeft);
  // Reversed, the fill grows from the far end: 0.3 covers 1 - 0.3 = 0.7 up to 1, and the handle
  // sits at its moving edge, 0.7.
  EXPECT_FLOAT_EQ(fill->anchorMin().x, 0.7f);
  EXPECT_FLOAT_EQ(fill->anchorMax().x, 1.f);
  EXPECT_FLOAT_EQ(handle->anchorMin().x, 0.7f);
  s->SetDirection(Slider::Direction::TopToBottom);
  EXPECT_EQ(fill->anchorMax(), (Vector2{1, 1}));
  // Top to bottom mirrors the same way on y: the fill hangs from 1 down to 0.7.
  EXPECT_FLOAT_EQ(fill->anchorMin().y, 0.7f);
  EXPECT_FLOAT_EQ(handle->anchorMax().y, 0.7f);
}

TEST_F(ControlsTest, SliderJumpsToAPressAndFollowsTheDrag) {
  SceneObject* so = Box("slider", 100, 100, 200, 20);
  auto* s = so->AddComponent<Slider>();
  SceneObject* area = Box("area", 100, 100, 200, 20, so);
  // The area lies over the whole slider; with raycasts off it does not take the press.
  area->GetComponent<Image>()->raycastTarget = false;
  SceneObject* h = Box("handle", 100, 100, 10, 20, area);
  s->SetHandleRect(Rect(h));
  s->SetMinValue(0);
  s->SetMaxValue(100);
  s->SetWholeNumbers(true);
  std::vector<float> heard;
  s->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
  Frames(1);
  // The track runs from x = 100 to 300, so 250 gives (250 - 100) / 200 = 0.75, or 75 of 100. The
  // move to 150 gives 25 in the same way.
  Down(250, 110);  // three quarters along the track
  EXPECT_FLOAT_EQ(s->value(), 75);
  Move(150, 110);
  EXPECT_FLOAT_EQ(s->value(), 25);
  Move(50, 110);  // past the start: clamped
  EXPECT_FLOAT_EQ(s->value(), 0);
  Up(50, 110);
  EXPECT_EQ(heard, (std::vector<float>{75, 25, 0}));
  Key("right");  // still selected: the arrows step it
  // In whole numbers the step is 1, not a tenth of the range, which would be 10 here. The press
  // above left the slider selected, so the key reaches it.
  EXPECT_FLOAT_EQ(s->value(), 1);
  s->SetInteractable(false);
  Down(250, 110);
  // The same press gave 75 earlier; a slider that is not interactable keeps its value.
  EXPECT_FLOAT_EQ(s->value(), 1);
}

TEST_F(ControlsTest, ScrollbarHandleSizeStepsAndDrag) {
  SceneObject* so = Box("bar", 0, 0, 200, 20);
  auto* bar = so->AddComponent<Scrollbar>();
  SceneObject* area = Box("area", 0, 0, 200, 20, so);
  area->GetComponent<Image>()->raycastTarget = false;
  RectNode* handle = Rect(Box("handle", 0, 0, 0, 0, area));
  // With no extra size the handle's rectangle is exactly what its anchors span, so a size of 0.25
  // on the 200 pixel track is 50 pixels.
  handle->SetSizeDelta({0, 0});
  bar->SetHandleRect(handle);
  bar->SetSize(0.25f);
  bar->SetValue(0.5f);
  // A handle of 0.25 leaves 0.75 of the track to travel, so value 0.5 starts it at 0.5 * 0.75 =
  // 0.375 and ends it at 0.625.
  EXPECT_FLOAT_EQ(handle->anchorMin().x, 0.375f);
  EXPECT_FLOAT_EQ(handle->anchorMax().x, 0.625f);
  bar->SetDirection(Scrollbar::Direction::RightToLeft);
  bar->SetValue(0);
  // Value 0 now lies at the right end, so the handle covers 0.75 to 1.
  EXPECT_FLOAT_EQ(handle->anchorMin().x, 0.75f);
  bar->SetDirection(Scrollbar::Direction::LeftToRight);

  bar->SetNumberOfSteps(5);
  bar->SetValue(0.3f);
  // Five steps are the values 0, 0.25, 0.5, 0.75 and 1, and 0.3 snaps to the nearest, 0.25.
  EXPECT_FLOAT_EQ(bar->value(), 0.25f);
  bar->SetNumberOfSteps(0);
  bar->SetValue(7);
  // With the steps set to 0 again, 7 is still limited to the top of the range, 1.
  EXPECT_FLOAT_EQ(bar->value(), 1);

  bar->SetValue(0);  // handle over [0, 50)
  Frames(2);
  Down(25, 10);
  Move(100, 10);  // 75 pixels of the 150 the handle can travel
  Up(100, 10);
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  Click(190, 10);  // on the track past the handle: one page on
  // At 0.5 the handle covers pixels 75 to 125, so 190 is beyond it; the page adds 0.25 to the
  // value.
  EXPECT_FLOAT_EQ(bar->value(), 0.75f);
}

// The arrow keys step a selected slider or scrollbar along the way it runs, up or down its value
// as it grows; a key across it changes nothing.
TEST_F(ControlsTest, ArrowKeysStepSliderAndScrollbarAlongTheirDirection) {
  using D = SlideDirection;
  // sign is the expected move in steps: 1 where the key points the way the value grows, -1 against
  // it, 0 for a key across the direction.
  struct Case {
    D direction;
    const char* key;
    float sign;
  };
  const Case cases[] = {
      {D::LeftToRight, "right", 1}, {D::LeftToRight, "left", -1}, {D::LeftToRight, "up", 0},
      {D::RightToLeft, "right", -1}, {D::RightToLeft, "left", 1}, {D::RightToLeft, "down", 0},
      {D::BottomToTop, "up", 1},     {D::BottomToTop, "down", -1}, {D::BottomToTop, "right", 0},
      {D::TopToBottom, "up", -1},    {D::TopToBottom, "down", 1},  {D::TopToBottom, "left", 0},
  };
  auto* slider = Box("slider", 0, 0, 100, 100)->AddComponent<Slider>();
  slider->SetMaxValue(10);  // steps of a tenth of the range
  auto* bar = Box("bar", 200, 0, 100, 100)->AddComponent<Scrollbar>();
  // Five steps have four gaps between them, hence 1 / 4 = 0.25 for each key.
  bar->SetNumberOfSteps(5);  // steps of a quarter
  Frames(1);
  for (const Case& c : cases) {
    slider->SetDirection(c.direction);
    // Starting from the middle again for each row keeps the rows independent and leaves room to
    // step either way without hitting a limit.
    slider->SetValue(5);
    events->SetSelectedGameObject(slider->sceneObject());
    Key(c.key);
    EXPECT_FLOAT_EQ(slider->value(), 5 + c.sign) << "slider " << int(c.direction) << " " << c.key;
    bar->SetDirection(c.direction);
    bar->SetValue(0.5f);
    // Selecting the bar takes the selection from the slider, so the second key press is meant for
    // the bar alone.
    events->SetSelectedGameObject(bar->sceneObject());
    Key(c.key);
    EXPECT_FLOAT_EQ(bar->value(), 0.5f + 0.25f * c.sign) << "scrollbar " << int(c.direction) << " " << c.key;
  }
}

// A press on the slider's handle away from its centre does not make it jump: it keeps its place
// under the pointer while it is dragged.
TEST_F(ControlsTest, SliderHandleKeepsItsPlaceUnderThePointer) {
  SceneObject* so = Box("slider", 100, 100, 200, 20);
  auto* s = so->AddComponent<Slider>();
  SceneObject* area = Box("area", 100, 100, 200, 20, so);
  area->GetComponent<Image>()->raycastTarget = false;
  RectNode* handle = Rect(Box("handle", 100, 100, 20, 20, area));
  // A centred pivot and no offset put the handle's centre right on its anchor, so value 50 on the
  // track from 100 to 300 means x = 200 and the handle covers 190 to 210.
  handle->SetPivot({0.5f, 0.5f});
  handle->SetAnchoredPosition({0, 0});
  handle->SetSizeDelta({20, 0});
  s->SetHandleRect(handle);
  s->SetMaxValue(100);
  s->SetValue(50);  // the handle's centre at x = 200
  Frames(1);
  Down(205, 110);  // 5 pixels right of its centre
  // Going by the pointer alone, 205 would give (205 - 100) / 200 * 100 = 52.5; the value stays 50
  // because the grab's distance from the centre is kept.
  EXPECT_FLOAT_EQ(s->value(), 50);
  Move(225, 110);  // 20 pixels on: a tenth of the track
  // 20 of 200 pixels are 10 of 100, so 50 becomes 60; without the kept distance x = 225 would give
  // 62.5.
  EXPECT_FLOAT_EQ(s->value(), 60);
  Up(225, 110);
}

TEST_F(ControlsTest, AScrollViewsScrollbarShowsTheViewAndMovesIt) {
  SceneObject* view = Box("view", 0, 0, 100, 100);
  auto* scroll = view->AddComponent<ScrollRect>();
  // The content is 400 high in a view of 100, so 300 stay hidden. Starting at y = -300 its top
  // edge meets the view's top, which is why the bar begins at 1.
  RectNode* content = Rect(Box("content", 0, -300, 100, 400, view));
  scroll->content = Ref<RectNode>(content);
  scroll->horizontal = false;
  SceneObject* track = Box("track", 110, 0, 20, 100);
  auto* bar = track->AddComponent<Scrollbar>();
  bar->SetDirection(Scrollbar::Direction::BottomToTop);
  bar->SetHandleRect(Rect(Box("handle", 110, 0, 0, 0, track)));
  scroll->verticalScrollbar = Ref<Scrollbar>(bar);
  Frames(1);
  EXPECT_FLOAT_EQ(bar->size(), 0.25f) << "a quarter of the content is in view";
  EXPECT_FLOAT_EQ(bar->value(), 1.f) << "its top";
  bar->SetValue(0);
  // At the bottom the content's lower edge meets the view's, so its position goes from -300 to 0.
  EXPECT_NEAR(content->anchoredPosition().y, 0.f, 1e-3) << "the bar moves the view to the bottom";
  scroll->SetVerticalNormalizedPosition(0.5f);
  Frames(1);
  EXPECT_FLOAT_EQ(bar->value(), 0.5f) << "and follows the view";
  scroll->verticalScrollbar = Ref<Scrollbar>();
  // The scroll view gets a frame to notice that its bar is gone before the bar is moved.
  Frames(1);
  bar->SetValue(1);
  // -150 is half of the 300 hidden units, left from the 0.5 set above; a bar still attached would
  // have moved the content to -300.
  EXPECT_NEAR(content->anchoredPosition().y, -150.f, 1e-3) << "a bar taken away moves nothing";
}

}  // namespace
}  // namespace engine
