// The listeners' rules and timings, with game time driven frame by frame (fixed 50 ms steps).
#include "host/ui/pointer_listeners.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/testing/core_test_support.h"
#include "engine/core/time.h"
#include "engine/ui/event_system/base_raycaster.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"

namespace OrvanClient {
namespace {

using engine::PointerEventData;

// Events go straight into the listeners' handlers, so a test picks the exact game time of each
// one. The callbacks append to calls, and a test compares that whole list, which checks order,
// count and timing together.
class ListenerTest : public engine::EngineTest {
 protected:
  // Also called by hand from a test that resets the engine between its cases; it does not empty
  // calls, so such a test has to do that itself.
  void SetUp() override {
    EngineTest::SetUp();
    engine::Time::SetFixedStep(0.05);
    Until(1.0);  // well past the start, so that no click counts as the second of a pair
    target = engine::SceneObject::Create("button");
  }
  // Frames until game time reaches t.
  void Until(double t) {
    while (engine::Time::time() < t - 1e-6) engine::EngineLoop::RunFrame();
  }
  // The fixed step adds up in floating point, which is why Until stops within 1e-6 of its goal: a
  // sum a hair under 1.10 would otherwise cost one frame more and shift the noted times.
  double now() const { return engine::Time::time(); }
  // What the callbacks saw, each with the game time it came at.
  void Note(const std::string& what) {
    char at[16];
    // Two decimals show a 50 ms step in full and hide the rounding error of the summed time.
    std::snprintf(at, sizeof at, "@%.2f", now());
    calls.push_back(what + at);
  }
  // Only the position is filled in; a test that needs more of the event, such as the object under
  // the pointer, sets it on the result.
  static std::unique_ptr<PointerEventData> At(float x, float y) {
    auto e = std::make_unique<PointerEventData>();
    e->position = {x, y};
    return e;
  }
  // Takes the handler interface rather than a listener class, so that the same helper serves the
  // different listeners.
  void Down(engine::IPointerDownHandler* l) {
    auto e = At(1, 2);
    l->OnPointerDown(*e);
  }
  void Up(engine::IPointerUpHandler* l) {
    auto e = At(1, 2);
    l->OnPointerUp(*e);
  }
  // Sends the click alone, without a press and release before it; tests of the long press call
  // Down and Up themselves.
  void Click(engine::IPointerClickHandler* l, float x = 1, float y = 2) {
    auto e = At(x, y);
    l->OnPointerClick(*e);
  }
  // Coordinates are cut to whole numbers to keep the expected strings short, so tests use whole
  // positions.
  ClickEventTriggerListener* ClickListener() {
    auto* l = ClickEventTriggerListener::Get(target->node());
    l->onClick = [this](float x, float y) { Note("click " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
    return l;
  }
  engine::SceneObject* target = nullptr;
  std::vector<std::string> calls;
  using Calls = std::vector<std::string>;
};

TEST_F(ListenerTest, GetAddsOneListenerAndFindsItAgain) {
  auto* a = ClickEventTriggerListener::Get(target->node());
  EXPECT_EQ(ClickEventTriggerListener::Get(target->node()), a);
  EXPECT_EQ(target->GetComponents<ClickEventTriggerListener>().size(), 1u);
  EXPECT_EQ(DragEventTriggerListener::Get(target->node()), DragEventTriggerListener::Get(target->node()));
  // A null node gives a null listener instead of a failure.
  EXPECT_EQ(ClickEventTriggerListener::Get(nullptr), nullptr);
}

TEST_F(ListenerTest, WithoutADoubleClickHandlerClicksArriveAtOnce) {
  auto* l = ClickListener();
  Click(l, 5, 6);
  Until(1.1);
  Click(l, 7, 8);
  // Delivers a click at the given point by itself, with no pointer event: it accounts for the
  // third entry, at the same 1.10.
  l->SetPointerEventData(100, 200);
  EXPECT_EQ(calls, (Calls{"click 5,6@1.00", "click 7,8@1.10", "click 100,200@1.10"}));
}

// A first click waits 0.2 s for a second one. With a gap of 0.15 the second comes in time and the
// pair gives one double click at 1.15; with 0.25 the first has already gone out at 1.20, and the
// second waits on its own until 1.45.
TEST_F(ListenerTest, ADoubleClickHandlerDelaysTheSingleClickOrReplacesIt) {
  struct Case {
    double gap;  // between the two clicks; < 0: one click only
    Calls want;
  } cases[] = {
      {-1, {"click 1,2@1.20"}},
      {0.15, {"double@1.15"}},
      {0.25, {"click 1,2@1.20", "click 1,2@1.45"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    engine::EngineLoop::Reset();
    // Brings game time back to 1.0 and makes a new target, so the times in the table hold for each
    // case whatever ran before it.
    SetUp();
    calls.clear();
    auto* l = ClickListener();
    l->onDoubleClick = [this] { Note("double"); };
    Click(l);
    if (c.gap > 0) {
      Until(1.0 + c.gap);
      Click(l);
    }
    // Runs well past the latest expected time, 1.45, so that a surplus late click would show up
    // too.
    Until(2);
    EXPECT_EQ(calls, c.want);
  }
}

TEST_F(ListenerTest, AFirstClickSoonAfterTheStartIsNoDoubleClick) {
  // Game time from 0: a click at 0.05 s has no click before it to pair with.
  engine::EngineLoop::Reset();
  // SetUp is not used again here because it would run on to 1.0, and the click has to come in the
  // first frame.
  engine::Time::SetFixedStep(0.05);
  target = engine::SceneObject::Create("early");
  Until(0.05);
  auto* l = ClickListener();
  l->onDoubleClick = [this] { Note("double"); };
  // A second kind of listener on the same object; both keep their own click timing, so each gives
  // one click at 0.05 + 0.2 = 0.25. Had either taken time 0 for an earlier click, it would have
  // noted a double.
  auto* e = EventTriggerListener::Get(target->node());
  e->onClick = [this] { Note("plain click"); };
  e->onDoubleClick = [this] { Note("plain double"); };
  Click(l);
  Click(e);
  Until(0.5);
  EXPECT_EQ(calls, (Calls{"click 1,2@0.25", "plain click@0.25"}));
}

TEST_F(ListenerTest, ADelayedClickUsesTheCallbackOfTheMoment) {
  auto* l = ClickListener();
  l->onDoubleClick = [this] { Note("double"); };
  Click(l);
  Until(1.1);
  // The click made at 1.00 is due at 1.20. Clearing the callback at 1.10 silences it, which shows
  // that the callback is looked up on delivery and not stored with the click.
  l->onClick.Clear();
  Until(1.5);
  EXPECT_TRUE(calls.empty());
  // A destroyed listener's pending click does not come either.
  l->onClick = [this](float, float) { Note("click"); };
  Click(l);
  // Destroyed in the same frame as the click at 1.50, before its delay can run out.
  engine::Object::DestroyImmediate(l);
  Until(2);
  EXPECT_TRUE(calls.empty());
}

// The press at 1.00 counts as long after 0.3 s and then repeats every 0.1 s with a rising number:
// 1.30, 1.40, 1.50. The release at 1.55 ends it, and the click that follows the release is
// dropped.
TEST_F(ListenerTest, LongPressRepeatsWhileHeldAndSuppressesTheClick) {
  auto* l = ClickListener();
  l->onLongPress = [this](int n) { Note("long " + std::to_string(n)); };
  l->onLongPressEnd = [this] { Note("end"); };
  Down(l);
  Until(1.55);
  Up(l);
  Click(l);
  Until(2);
  EXPECT_EQ(calls, (Calls{"long 1@1.30", "long 2@1.40", "long 3@1.50", "end@1.55"}));
  // The release sets the count back, so the next press starts again from 1.
  EXPECT_EQ(l->longPressCounter, 0);

  calls.clear();
  // 0.2 s is short of the 0.3 s a long press needs, so there is no end note either, and the
  // suppression of the earlier click does not carry over.
  Down(l);  // at 2.0, released at 2.2: a plain click
  Until(2.2);
  Up(l);
  Click(l);
  Until(3);
  EXPECT_EQ(calls, (Calls{"click 1,2@2.20"}));
}

TEST_F(ListenerTest, TouchDisabledStopsAllButTheLongPress) {
  auto* l = ClickListener();
  l->onTouchDown = [this](float, float) { Note("down"); };
  l->onTouchUp = [this](float, float) { Note("up"); };
  l->onMove = [this](float x, float y) { Note("move " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  l->onLongPress = [this](int n) { Note("long " + std::to_string(n)); };
  engine::AxisEventData move;
  // The two parts of the move vector arrive as the x and y of onMove.
  move.moveVector = {1, -1};
  Down(l);
  l->OnMove(move);
  Up(l);
  Click(l);
  EXPECT_EQ(calls, (Calls{"down@1.00", "move 1,-1@1.00", "up@1.00", "click 1,2@1.00"}));
  calls.clear();
  // From here down, move, up and click are held back, yet the press still starts the long-press
  // timing: 1.00 + 0.3 gives the one note at 1.30, and the release at 1.35 comes before the repeat
  // due at 1.40.
  l->SetTouchEnable(false);
  Down(l);
  l->OnMove(move);
  Until(1.35);
  Up(l);
  Click(l);
  Until(2);
  EXPECT_EQ(calls, (Calls{"long 1@1.30"}));
}

TEST_F(ListenerTest, EventTriggerListenerClicksWithoutPositionAndForwardsDrags) {
  auto* l = EventTriggerListener::Get(target->node());
  l->onClick = [this] { Note("click"); };
  l->onDoubleClick = [this] { Note("double"); };
  l->onDragBegin = [this](float x, float y) { Note("begin " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  l->onDrag = [this](float x, float) { Note("drag " + std::to_string(int(x))); };
  l->onDragEnd = [this](float, float) { Note("end"); };
  Click(l);
  // By 1.50 the first click has gone out at 1.20, so this one starts a new pair, which the click
  // at 1.60 completes.
  Until(1.5);
  Click(l);
  Until(1.6);
  Click(l);
  auto e = At(3, 4);
  l->OnBeginDrag(*e);
  // Moved between begin and drag, so that the noted 9 proves the drag reports the position of its
  // own event.
  e->position = {9, 4};
  l->OnDrag(*e);
  l->OnEndDrag(*e);
  l->SetTouchEnable(false);
  l->OnDrag(*e);
  Click(l);
  // Gives a delayed click time to appear, in case the disabled listener had still queued one.
  Until(2);
  EXPECT_EQ(calls, (Calls{"click@1.20", "double@1.60", "begin 3,4@1.60", "drag 9@1.60", "end@1.60"}));
}

TEST_F(ListenerTest, DragAndSubmitListeners) {
  auto* d = DragEventTriggerListener::Get(target->node());
  d->onDrag = [this](float x, float y) { Note("drag " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  auto e = At(5, 6);
  d->OnDrag(*e);
  d->OnBeginDrag(*e);  // no callback set: skipped
  d->SetTouchEnable(false);
  d->OnDrag(*e);
  auto* s = SubmitEventTriggerListener::Get(target->node());
  engine::BaseEventData submit;
  // Must pass without a callback; the single submit in the list comes from the second call.
  s->OnSubmit(submit);  // nothing set yet
  s->onSubmit = [this] { Note("submit"); };
  s->OnSubmit(submit);
  EXPECT_EQ(calls, (Calls{"drag 5,6@1.00", "submit@1.00"}));
}

// Reports the objects it was given as what lies under any point, nearest first, and remembers the
// point it was asked about.
class FixedRaycaster : public engine::BaseRaycaster {
  ORVAN_TYPE(FixedRaycaster)
 public:
  std::vector<engine::SceneObject*> objects;
  engine::Vector2 asked;
  // Hands out distances 1, 2, 3 and so on in list order, so a test sets which hit is nearest by
  // the order of objects.
  void Raycast(const PointerEventData& e, std::vector<engine::RaycastResult>& results) override {
    asked = e.position;
    int i = 0;
    for (auto* so : objects) {
      engine::RaycastResult r;
      r.sceneObject = so;
      r.module = this;
      r.distance = static_cast<float>(++i);
      results.push_back(r);
    }
  }
  engine::Camera* eventCamera() const override { return nullptr; }
};
ORVAN_DEFINE_TYPE(FixedRaycaster, engine::BaseRaycaster, "Test.FixedRaycaster", [](auto&) {})

TEST_F(ListenerTest, RenderTextureListenerForwardsTheScaledClickToTheFirstEligibleHit) {
  auto* systemObject = engine::SceneObject::Create("events");
  auto* system = systemObject->AddComponent<engine::EventSystem>();
  // The listener's ray cast goes through the current event system, so the one holding the fixed
  // ray caster has to be current.
  engine::EventSystem::SetCurrent(system);
  auto* caster = systemObject->AddComponent<FixedRaycaster>();
  auto* view = engine::SceneObject::Create("view");
  auto* ignored = engine::SceneObject::Create("ignored");
  ignored->layer = 3;
  auto* wanted = engine::SceneObject::Create("wanted");
  wanted->layer = 4;
  auto* behind = engine::SceneObject::Create("behind");
  behind->layer = 4;
  // Nearest first: the listener's own object, one on the layer to be ignored, then two that
  // qualify.
  caster->objects = {view, ignored, wanted, behind};
  for (auto* so : {ignored, wanted, behind}) {
    auto* l = ClickEventTriggerListener::Get(so->node());
    l->onClick = [this, so](float x, float y) {
      Note(so->name() + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
  }
  auto* rt = view->AddComponent<RenderTextureEventTriggerListener>();
  // Scales the event's position before the ray cast, so (100, 50) is asked for, and passed on, as
  // (200, 100).
  rt->SetScale(2);
  rt->IgnoreLayer(1 << 3);
  auto e = At(100, 50);
  e->pointerCurrentRaycast.sceneObject = view;
  rt->OnPointerClick(*e);
  EXPECT_EQ(caster->asked, engine::Vector2(200, 100));
  // The object behind qualifies as well but gets nothing: the click stops at the first match.
  EXPECT_EQ(calls, (Calls{"wanted 200,100@1.00"}));
  // A layer mask without layer 4 lets nothing through.
  calls.clear();
  // Layer 3 is still on the ignore list, so the one object the new mask would admit stays out too.
  rt->SetLayer(1 << 3);
  auto again = At(1, 1);
  rt->OnPointerClick(*again);
  EXPECT_TRUE(calls.empty());
  // Clears the static current pointer, which would otherwise outlast this test's event system.
  engine::EventSystem::SetCurrent(nullptr);
}

// The listeners as the event system drives them: pointer lines pushed into the engine's input
// queue, one a frame (0.02 s), hitting images through the canvas's graphic ray caster.
class ListenerInputTest : public engine::testing::UIEventTest {
 protected:
  void Note(const std::string& what) {
    char at[16];
    std::snprintf(at, sizeof at, "@%.2f", engine::Time::time());
    calls.push_back(what + at);
  }
  // Makes a callback that notes its name and position, unlike the function of this name in the
  // other fixture, which makes an event.
  EventPosDelegate At(const std::string& what) {
    return [this, what](float x, float y) { Note(what + " " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  }
  // Frames until game time reaches t.
  void Until(double t) {
    while (engine::Time::time() < t - 1e-6) Frames(1);
  }
  // An image over (0, 0)-(100, 100) whose click listener notes its long presses and their end;
  // game time at 1 s.
  ClickEventTriggerListener* LongPressButton() {
    auto* l = ClickEventTriggerListener::Get(Box("button", 0, 0, 100, 100)->node());
    l->onLongPress = [this](int n) { Note("long " + std::to_string(n)); };
    l->onLongPressEnd = [this] { Note("end"); };
    Frames(1);
    Until(1);
    return l;
  }
  std::vector<std::string> calls;
  using Calls = std::vector<std::string>;
};

TEST_F(ListenerInputTest, PressesOnAnImageReachTheClickListener) {
  auto* l = ClickEventTriggerListener::Get(Box("button", 100, 100, 100, 50)->node());
  l->onTouchDown = At("down");
  l->onTouchUp = At("up");
  l->onClick = At("click");
  Frames(1);
  Until(1);
  // A click takes two frames, press at 1.02 and release at 1.04. The one beside the image uses
  // 1.06 and 1.08, which puts the next press at 1.10.
  Click(120, 110);
  Click(10, 10);  // beside it
  // Pressed on it, released beside it: down and up, no click.
  Down(150, 120);
  // The release goes to the object that was pressed, wherever the pointer is by then, but a click
  // needs both on the same object.
  Up(250, 250);
  EXPECT_EQ(calls, (Calls{"down 120,110@1.02", "up 120,110@1.04", "click 120,110@1.04", "down 150,120@1.10",
                          "up 250,250@1.12"}));

  // With a double-click handler: two quick taps make one double click, a lone tap a late click.
  calls.clear();
  l->onTouchDown.Clear();
  l->onTouchUp.Clear();
  l->onDoubleClick = [this] { Note("double"); };
  Until(2);
  Click(120, 110);
  // The releases fall at 2.04 and 2.08, well within 0.2 s, and the double click comes with the
  // second. The lone tap is released at 3.04 and so arrives at 3.24.
  Click(121, 111);
  Until(3);
  Click(130, 120);
  Until(4);
  EXPECT_EQ(calls, (Calls{"double@2.08", "click 130,120@3.24"}));
}

TEST_F(ListenerInputTest, AHeldPressRepeatsAndGivesNoClick) {
  auto* l = LongPressButton();
  l->onClick = At("click");
  Down(50, 50);  // at 1.02
  // Stops after the repeat at 1.42 and before the next one at 1.52; the release is read a frame
  // later, at 1.48.
  Until(1.46);
  Up(50, 50);
  EXPECT_EQ(calls, (Calls{"long 1@1.32", "long 2@1.42", "end@1.48"}));
}

TEST_F(ListenerInputTest, AListenerHiddenMidPressStopsRepeatingAndStartsAfreshLater) {
  engine::SceneObject* button = LongPressButton()->sceneObject();
  Down(50, 50);  // at 1.02
  Until(1.36);
  // The repeat due at 1.42 must not come, and hiding gives no end note. The later press counts
  // from 1 again, 0.3 s after 3.02.
  button->SetActive(false);  // say, a popup the long press opened covers the list
  Until(2);
  Up(50, 50);  // goes nowhere: the listener is inactive
  button->SetActive(true);
  Until(3);
  Down(50, 50);
  Until(3.34);
  Up(50, 50);
  EXPECT_EQ(calls, (Calls{"long 1@1.32", "long 1@3.32", "end@3.36"}));
}

TEST_F(ListenerInputTest, DragsAndSubmitsReachTheirListeners) {
  engine::SceneObject* knob = Box("knob", 0, 0, 100, 100);
  auto* d = DragEventTriggerListener::Get(knob->node());
  d->onDragBegin = At("begin");
  d->onDrag = At("drag");
  d->onDragEnd = At("end");
  auto* s = SubmitEventTriggerListener::Get(knob->node());
  s->onSubmit = [this] { Note("submit"); };
  Frames(1);
  Until(1);
  Down(50, 50);
  // Begin and the first drag both come in the frame that passes the threshold, at the same
  // position.
  Move(80, 50);  // past the drag threshold
  Move(150, 60);
  Up(150, 60);
  // A submit goes to the selected object, not to the one under the pointer, so the knob has to be
  // selected before the key.
  events->SetSelectedGameObject(knob);
  Key("return");
  EXPECT_EQ(calls, (Calls{"begin 80,50@1.04", "drag 80,50@1.04", "drag 150,60@1.06", "end 150,60@1.08",
                          "submit@1.10"}));
}

}  // namespace
}  // namespace OrvanClient
