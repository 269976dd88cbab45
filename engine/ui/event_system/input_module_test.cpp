/*
 * Drives the input module with scripted pointer, wheel, key and focus input and checks the exact
 * order of the UI events that come out. Handler components on the boxes append to one shared log,
 * and a test takes that log after each step to compare it with the expected sequence. Pointer
 * state carries over between the steps of a test, so what is hovered or selected after one step
 * shapes the log of the next.
 */
#include "engine/ui/event_system/standalone_input_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/event_system/execute_events.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"

namespace engine {
namespace {

// One log for all handlers, so that the order between objects is checked too and not just the
// order within one. It outlives a single test, which is why SetUp empties it.
std::vector<std::string> gLog;

// Logs "<object>:<event>" for every pointer event it gets.
class Pointerish : public Behaviour, public IPointerEnterHandler, public IPointerExitHandler,
                   public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
  ORVAN_TYPE(Pointerish)
 public:
  int lastClickCount = 0;
  Vector2 lastPosition;
  void OnPointerEnter(PointerEventData&) override { Note("enter"); }
  void OnPointerExit(PointerEventData&) override { Note("exit"); }
  void OnPointerDown(PointerEventData& e) override { Note("down"), lastPosition = e.position; }
  void OnPointerUp(PointerEventData&) override { Note("up"); }
  void OnPointerClick(PointerEventData& e) override { Note("click"), lastClickCount = e.clickCount; }

 protected:
  void Note(const char* what) { gLog.push_back(sceneObject()->name() + ":" + what); }
};
ORVAN_DEFINE_TYPE(Pointerish, Behaviour, "Test.Pointerish", [](auto&) {})

class Draggable : public Pointerish, public IInitializePotentialDragHandler, public IBeginDragHandler,
                  public IDragHandler, public IEndDragHandler, public IScrollHandler {
  ORVAN_TYPE(Draggable)
 public:
  void OnInitializePotentialDrag(PointerEventData&) override { Note("init-drag"); }
  void OnBeginDrag(PointerEventData&) override { Note("begin-drag"); }
  void OnDrag(PointerEventData& e) override { Note("drag"), lastPosition = e.position; }
  void OnEndDrag(PointerEventData&) override { Note("end-drag"); }
  // The wheel's delta goes into lastPosition as well, so after a scroll that field holds an amount
  // and not a place.
  void OnScroll(PointerEventData& e) override { Note("scroll"), lastPosition = e.scrollDelta; }
};
ORVAN_DEFINE_TYPE(Draggable, Pointerish, "Test.Draggable", [](auto&) {})

class Keyed : public Behaviour, public ISelectHandler, public ISubmitHandler, public ICancelHandler,
              public IMoveHandler, public IUpdateSelectedHandler {
  ORVAN_TYPE(Keyed)
 public:
  bool useKeys = false;
  void OnSelect(BaseEventData&) override { gLog.push_back("select"); }
  void OnSubmit(BaseEventData&) override { gLog.push_back("submit"); }
  void OnCancel(BaseEventData&) override { gLog.push_back("cancel"); }
  void OnMove(AxisEventData& e) override {
    // Indexed by the numeric value of moveDir, so these names must stay in the order of the
    // direction enum.
    static const char* names[] = {"left", "up", "right", "down", "none"};
    gLog.push_back(std::string("move ") + names[static_cast<int>(e.moveDir)]);
  }
  void OnUpdateSelected(BaseEventData& e) override {
    // A used event makes the module hold back the frame's keys from this object.
    if (useKeys) e.Use();
  }
};
ORVAN_DEFINE_TYPE(Keyed, Behaviour, "Test.Keyed", [](auto&) {})

using Log = std::vector<std::string>;

class InputModuleTest : public testing::UIEventTest {
 protected:
  void SetUp() override {
    UIEventTest::SetUp();
    gLog.clear();
  }
  // Swapping leaves the log empty, so each check sees just what was logged since the previous
  // Take.
  Log Take() {
    Log out;
    out.swap(gLog);
    return out;
  }
};

TEST_F(InputModuleTest, AClickIsAPressAndAReleaseOnTheSameObject) {
  SceneObject* a = Box("a", 0, 0, 100, 100);
  SceneObject* b = Box("b", 200, 0, 100, 100);
  auto* pa = a->AddComponent<Pointerish>();
  b->AddComponent<Pointerish>();
  Frames(1);

  Click(50, 50);
  EXPECT_EQ(Take(), (Log{"a:enter", "a:down", "a:up", "a:click"}));
  EXPECT_EQ(pa->lastPosition, (Vector2{50, 50}));
  EXPECT_EQ(pa->lastClickCount, 1);

  // Pressed on a, released over b: a gets its up and nobody a click.
  Down(50, 50);
  Move(250, 50);
  Up(250, 50);
  // There is no second a:enter because the mouse still hovered a after the first click. The click
  // is missing because the click handler under the release is b, while the press belongs to a.
  EXPECT_EQ(Take(), (Log{"a:down", "a:exit", "b:enter", "a:up"}));

  // A press on empty screen clicks nothing, and the mouse leaves what it hovered.
  Click(150, 250);
  EXPECT_EQ(Take(), (Log{"b:exit"}));
}

TEST_F(InputModuleTest, PressesInQuickSuccessionCountUpTheClickCount) {
  auto* p = Box("a", 0, 0, 100, 100)->AddComponent<Pointerish>();
  Frames(1);
  Click(10, 10);
  // Two pixels away from the first click, which makes no difference: the object and the time
  // between presses decide the count.
  Click(12, 12);
  EXPECT_EQ(p->lastClickCount, 2);
  // Longer than kMultiClickTime (0.3 s), so the next press starts again at 1.
  Frames(20);  // 0.4 s at the fixture's 0.02 s frames
  Click(10, 10);
  EXPECT_EQ(p->lastClickCount, 1);
}

TEST_F(InputModuleTest, TheFirstHandlerUpTheHierarchyTakesThePressAndItsClick) {
  SceneObject* panel = Box("panel", 0, 0, 300, 300);
  panel->AddComponent<Pointerish>();
  Box("icon", 10, 10, 50, 50, panel);  // an image with no handler of its own
  Frames(1);
  Click(20, 20);
  EXPECT_EQ(Take(), (Log{"panel:enter", "panel:down", "panel:up", "panel:click"}))
      << "the icon is hit first, and the panel above it handles the events";
}

TEST_F(InputModuleTest, EnterAndExitFollowThePointerAcrossTheHierarchy) {
  SceneObject* panel = Box("panel", 0, 0, 300, 200);
  panel->AddComponent<Pointerish>();
  Box("left", 0, 0, 100, 100, panel)->AddComponent<Pointerish>();
  Box("right", 200, 0, 100, 100, panel)->AddComponent<Pointerish>();
  Frames(1);
  Move(50, 50);
  // Enter reaches the object that was hit first and then its ancestors.
  EXPECT_EQ(Take(), (Log{"left:enter", "panel:enter"}));
  Move(250, 50);
  EXPECT_EQ(Take(), (Log{"left:exit", "right:enter"})) << "the panel, common to both, is not left";
  // A point below both children and still inside the panel, so just the child is left.
  Move(150, 150);
  EXPECT_EQ(Take(), (Log{"right:exit"}));
  Move(350, 250);
  EXPECT_EQ(Take(), (Log{"panel:exit"}));
}

TEST_F(InputModuleTest, ADragBeginsPastTheThresholdAndOnlyThen) {
  SceneObject* so = Box("knob", 0, 0, 200, 200);
  auto* d = so->AddComponent<Draggable>();
  Frames(1);
  ASSERT_EQ(events->pixelDragThreshold, 10);

  // Short of the threshold: no drag, and the release is still a click.
  Down(50, 50);
  // 5 pixels on each axis is 25 + 25 = 50 squared, under the threshold's 100.
  Move(55, 55);
  Up(55, 55);
  EXPECT_EQ(Take(), (Log{"knob:enter", "knob:down", "knob:init-drag", "knob:up", "knob:click"}));

  Down(50, 50);
  Move(58, 58);  // 11.3 pixels away
  Move(70, 60);
  EXPECT_EQ(d->lastPosition, (Vector2{70, 60}));
  Up(70, 60);
  // The move that crosses the threshold sends begin-drag and a drag, and the move after it one
  // more drag, hence two. The release happens where the last move ended and adds none.
  EXPECT_EQ(Take(), (Log{"knob:down", "knob:init-drag", "knob:begin-drag", "knob:drag", "knob:drag", "knob:up",
                         "knob:click", "knob:end-drag"}))
      << "the dragged object took the press too: its click still comes";

  // The move below covers 50 pixels on each axis, about 70.7 in all, which now stays short of the
  // threshold and leaves an ordinary click.
  events->pixelDragThreshold = 100;
  Down(50, 50);
  Move(100, 100);
  Up(100, 100);
  EXPECT_EQ(Take(), (Log{"knob:down", "knob:init-drag", "knob:up", "knob:click"}));
}

TEST_F(InputModuleTest, ADragTakenByAnotherObjectEndsThePressWithoutAClick) {
  SceneObject* list = Box("list", 0, 0, 300, 300);
  list->AddComponent<Draggable>();
  Box("row", 0, 0, 300, 50, list)->AddComponent<Pointerish>();
  Frames(1);
  Down(20, 20);
  // Moves 40 pixels down, which is past the drag threshold and also out of the row, whose height
  // is 50. The row handles no drags, so the press had already picked the list above it as the
  // drag's target.
  Move(20, 60);
  Up(20, 60);
  EXPECT_EQ(Take(), (Log{"row:enter", "list:enter", "row:down", "list:init-drag", "row:exit", "list:begin-drag",
                         "row:up", "list:drag", "list:end-drag"}))
      << "the pointer leaves the row before the list takes the drag; the row gets its up, no click";
}

TEST_F(InputModuleTest, TouchesArePointersOfTheirOwn) {
  auto* a = Box("a", 0, 0, 100, 100)->AddComponent<Pointerish>();
  Box("b", 200, 0, 100, 100)->AddComponent<Pointerish>();
  Frames(1);
  Down(50, 50, 1);
  // The second finger goes down while the first is still held; neither press may disturb the
  // other's hover, press or click.
  Down(250, 50, 2);
  ASSERT_NE(module->GetPointerData(1), nullptr);
  EXPECT_EQ(module->GetPointerData(1)->pointerPress.get(), a->sceneObject());
  EXPECT_TRUE(module->IsPointerOverGameObject(2));
  Up(250, 50, 2);
  Up(50, 50, 1);
  EXPECT_EQ(Take(), (Log{"a:enter", "a:down", "b:enter", "b:down", "b:up", "b:click", "b:exit", "a:up", "a:click",
                         "a:exit"}))
      << "a lifted finger leaves what it touched";
  // The release of a touch drops its data, so the id is unknown again until the next press.
  EXPECT_EQ(module->GetPointerData(1), nullptr);
  EXPECT_FALSE(module->IsPointerOverGameObject(2));

  Move(50, 50, 3);
  EXPECT_TRUE(Take().empty()) << "a finger that is not down is nowhere";
}

TEST_F(InputModuleTest, LosingFocusReleasesWhatIsHeldWithoutAClick) {
  Box("a", 0, 0, 100, 100)->AddComponent<Pointerish>();
  Frames(1);
  Down(50, 50, 1);
  InputEvent off;
  off.type = InputEventType::Focus;
  off.focused = false;
  Input::Push(off);
  Frames(1);
  // Losing focus has already released this touch and dropped its data, so the late release finds
  // no pointer and logs nothing.
  Up(50, 50, 1);
  EXPECT_EQ(Take(), (Log{"a:enter", "a:down", "a:up", "a:exit"}));
}

TEST_F(InputModuleTest, TheWheelScrollsTheFirstScrollHandlerUnderTheMouse) {
  SceneObject* view = Box("view", 0, 0, 300, 300);
  auto* d = view->AddComponent<Draggable>();
  Box("row", 0, 0, 300, 50, view)->AddComponent<Pointerish>();
  Frames(1);
  InputEvent wheel;
  wheel.type = InputEventType::Scroll;
  wheel.x = 20, wheel.y = 20, wheel.scrollY = -2;
  Input::Push(wheel);
  Frames(1);
  // The wheel event also moves the hover, so the enters come before the scroll. The row has no
  // scroll handler, and the view above it takes the event.
  EXPECT_EQ(Take(), (Log{"row:enter", "view:enter", "view:scroll"}));
  EXPECT_EQ(d->lastPosition, (Vector2{0, -2}));
}

TEST_F(InputModuleTest, KeysGoToTheSelectedObjectUnlessItUsedTheFrame) {
  SceneObject* so = Box("field", 0, 0, 100, 100);
  auto* k = so->AddComponent<Keyed>();
  Frames(1);
  Key("return");  // nothing selected: nobody hears it
  Click(50, 50);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr) << "a press does not select by itself";
  events->SetSelectedGameObject(so);
  // The last key, "a", maps to no action: eight keys give seven entries after the select. Submit
  // ignores repeats, so "return" counts here because it was let go after its first use above.
  for (const char* key : {"return", "keypad enter", "escape", "left", "up", "right", "down", "a"}) Key(key);
  EXPECT_EQ(Take(), (Log{"select", "submit", "submit", "cancel", "move left", "move up", "move right", "move down"}));

  k->useKeys = true;  // an input field typing the frame's keys
  Key("return");
  EXPECT_TRUE(Take().empty());
  k->useKeys = false;
  // With useKeys off again, it is this switch alone that silences the key.
  events->sendNavigationEvents = false;
  Key("return");
  EXPECT_TRUE(Take().empty());

  // A press elsewhere deselects.
  events->sendNavigationEvents = true;
  // Nothing lies at this point, so no select handler is found there and the selection is cleared.
  Click(300, 250);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
}

}  // namespace
}  // namespace engine
