/*
 * Checks Input from arrival of an event to what a frame reports, then the parser for scripted
 * input lines. Pushed events wait until Input::ProcessFrame, called directly or reached through
 * EngineLoop::RunFrame, turns them into the frame's event list, pointers, keys, text and scroll,
 * and passes screen size and focus on to Application. That state is static and shared, so the
 * InputTest fixture resets it around each test. The parser tests need no fixture: they look only
 * at the event or error that ParseInputLine returns, and the wheel test joins both halves by
 * pushing parsed lines.
 */
#include "engine/input/input.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/input/input_script.h"

namespace engine {
namespace {

class InputTest : public ::testing::Test {
 protected:
  // Attach comes after both resets, so that it works on a fresh loop and an empty Input.
  void SetUp() override {
    EngineLoop::Reset();
    Input::Reset();
    Input::Attach();
  }
  // Resets again so that held keys or queued events do not leak into whatever test runs next in
  // the process.
  void TearDown() override {
    EngineLoop::Reset();
    Input::Reset();
  }
  // Sets only the fields a pointer event uses; the others keep InputEvent's defaults.
  static InputEvent Pointer(InputEventType t, int id, float x, float y) {
    InputEvent e;
    e.type = t;
    e.pointerId = id;
    e.x = x;
    e.y = y;
    return e;
  }
  static InputEvent Key(InputEventType t, const std::string& k) {
    InputEvent e;
    e.type = t;
    e.key = k;
    return e;
  }
};

TEST_F(InputTest, EventsWaitForTheInputPhaseAndAreConsumedOnceInArrivalOrder) {
  Input::Push(Pointer(InputEventType::PointerDown, 1, 10, 20));
  Input::Push(Key(InputEventType::KeyDown, "a"));
  Input::Push(Pointer(InputEventType::PointerMove, 1, 30, 40));
  // Pushing alone changes nothing a script could see; both the event list and the touch count wait
  // for the frame.
  EXPECT_TRUE(Input::frameEvents().empty());
  EXPECT_EQ(Input::touchCount(), 0);

  EngineLoop::RunFrame();
  const auto& ev = Input::frameEvents();
  // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].type, InputEventType::PointerDown);
  EXPECT_EQ(ev[1].type, InputEventType::KeyDown);
  EXPECT_EQ(ev[2].type, InputEventType::PointerMove);
  EXPECT_GE(ev[0].time, 0);  // stamped on arrival
  EXPECT_LE(ev[0].time, ev[2].time);
  // Pointer 1 went down at 10, 20 and moved to 30, 40 in the same frame, so its state shows 30, 40
  // while the list keeps both events.
  EXPECT_EQ(Input::pointer(1)->x, 30);  // the last event of the frame wins
  EXPECT_EQ(Input::pointer(1)->y, 40);

  Input::Push(Key(InputEventType::KeyUp, "a"));  // arrives during the frame: next frame's
  EngineLoop::RunFrame();
  ASSERT_EQ(Input::frameEvents().size(), 1u);
  EXPECT_EQ(Input::frameEvents()[0].type, InputEventType::KeyUp);
  // Nothing was pushed since the last frame, so the list must be empty instead of repeating the
  // KeyUp.
  EngineLoop::RunFrame();
  EXPECT_TRUE(Input::frameEvents().empty());
}

TEST_F(InputTest, PointersAndTouchCountFollowPressMoveAndRelease) {
  Input::Push(Pointer(InputEventType::PointerDown, 1, 1, 1));
  Input::Push(Pointer(InputEventType::PointerDown, 2, 5, 5));
  Input::ProcessFrame();
  EXPECT_EQ(Input::touchCount(), 2);
  EXPECT_TRUE(Input::pointer(1)->pressedThisFrame);
  EXPECT_TRUE(Input::pointer(2)->down);

  Input::Push(Pointer(InputEventType::PointerUp, 1, 2, 3));
  Input::ProcessFrame();
  EXPECT_EQ(Input::touchCount(), 1);
  ASSERT_NE(Input::pointer(1), nullptr);  // still there in the frame it ends, where it ended
  EXPECT_TRUE(Input::pointer(1)->releasedThisFrame);
  EXPECT_FALSE(Input::pointer(2)->pressedThisFrame);
  EXPECT_EQ(Input::pointer(1)->x, 2);
  EXPECT_EQ(Input::pointer(1)->y, 3);

  // An empty frame drops pointer 1, which was released in the frame before, but keeps pointer 2,
  // which is still held without sending anything.
  Input::ProcessFrame();
  EXPECT_EQ(Input::pointer(1), nullptr);
  ASSERT_EQ(Input::pointers().size(), 1u);
  EXPECT_EQ(Input::pointers()[0].id, 2);

  // A tap inside one frame: pressed and released that frame, nothing held afterwards.
  Input::Push(Pointer(InputEventType::PointerDown, 3, 7, 7));
  Input::Push(Pointer(InputEventType::PointerUp, 3, 7, 7));
  Input::ProcessFrame();
  EXPECT_TRUE(Input::pointer(3)->pressedThisFrame);
  EXPECT_TRUE(Input::pointer(3)->releasedThisFrame);
  // The one touch left is pointer 2; pointer 3 came and went within the frame.
  EXPECT_EQ(Input::touchCount(), 1);

  // The mouse moving without a button stays known for its position; an unpressed release is no release.
  Input::Push(Pointer(InputEventType::PointerMove, 0, 50, 60));
  Input::Push(Pointer(InputEventType::PointerUp, 0, 50, 60));
  Input::ProcessFrame();
  // The second frame has no events: a released touch would vanish here, as pointer 1 did above,
  // but pointer 0 must stay.
  Input::ProcessFrame();
  ASSERT_NE(Input::pointer(0), nullptr);
  EXPECT_FALSE(Input::pointer(0)->releasedThisFrame);
  EXPECT_EQ(Input::pointer(0)->x, 50);
  // Still only pointer 2: a mouse that moves without a button is not counted as a touch.
  EXPECT_EQ(Input::touchCount(), 1);
}

TEST_F(InputTest, KeysAreHeldPressedAndReleasedPerFrame) {
  Input::Push(Key(InputEventType::KeyDown, "space"));
  Input::ProcessFrame();
  EXPECT_TRUE(Input::GetKey("space"));
  EXPECT_TRUE(Input::GetKeyDown("space"));
  EXPECT_FALSE(Input::GetKeyUp("space"));

  Input::Push(Key(InputEventType::KeyDown, "space"));  // a repeat while held
  Input::ProcessFrame();
  EXPECT_TRUE(Input::GetKey("space"));
  EXPECT_FALSE(Input::GetKeyDown("space"));

  // Three cases share this frame: "space" is released after being held, "a" goes down and up so
  // that both edges show though it is not held, and "b" yields no release because it was never
  // down.
  Input::Push(Key(InputEventType::KeyUp, "space"));
  Input::Push(Key(InputEventType::KeyDown, "a"));
  Input::Push(Key(InputEventType::KeyUp, "a"));
  Input::Push(Key(InputEventType::KeyUp, "b"));  // never pressed
  Input::ProcessFrame();
  EXPECT_FALSE(Input::GetKey("space"));
  EXPECT_TRUE(Input::GetKeyUp("space"));
  EXPECT_TRUE(Input::GetKeyDown("a"));
  EXPECT_TRUE(Input::GetKeyUp("a"));
  EXPECT_FALSE(Input::GetKey("a"));
  EXPECT_FALSE(Input::GetKeyUp("b"));

  // Presses and releases last one frame, so an empty frame clears them.
  Input::ProcessFrame();
  EXPECT_FALSE(Input::GetKeyUp("space"));
  EXPECT_FALSE(Input::GetKeyDown("a"));
}

TEST_F(InputTest, TextFocusAndResizeReachTheFrameAndTheApplication) {
  InputEvent t;
  t.type = InputEventType::Text;
  t.text = "he";
  Input::Push(t);
  // The same event is altered and pushed again; the two texts must still arrive separately and
  // join in order as "hello 世界".
  t.text = "llo 世界";
  Input::Push(t);
  Input::Push(Key(InputEventType::KeyDown, "a"));
  Input::Push(Pointer(InputEventType::PointerDown, 1, 1, 1));
  InputEvent r;
  r.type = InputEventType::Resize;
  r.width = 800;
  r.height = 600;
  Input::Push(r);
  InputEvent f;
  f.type = InputEventType::Focus;
  f.focused = false;
  // Focus loss is pushed last, so that "a" and pointer 1 are already down when it is processed and
  // there is something to release.
  Input::Push(f);
  Input::ProcessFrame();
  EXPECT_EQ(Input::inputString(), "hello 世界");
  EXPECT_EQ(Application::screenWidth(), 800);
  EXPECT_EQ(Application::screenHeight(), 600);
  EXPECT_FALSE(Application::isFocused());
  // Losing focus lets go of what was held: its releases would go to the other window.
  EXPECT_FALSE(Input::GetKey("a"));
  EXPECT_TRUE(Input::GetKeyUp("a"));
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_TRUE(Input::pointer(1)->releasedThisFrame);

  // Typed text belongs to one frame only, so the next one starts with an empty string.
  Input::ProcessFrame();
  EXPECT_EQ(Input::inputString(), "");
  f.focused = true;
  Input::Push(f);
  Input::ProcessFrame();
  EXPECT_TRUE(Application::isFocused());
}

TEST_F(InputTest, EventsPushedFromOtherThreadsAllArrive) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each thread uses its own pointer id, so its order can be checked on its own whatever the
      // interleaving: the last x pushed is 249. The id is captured by value because the loop
      // variable changes while threads run.
      for (int i = 0; i < 250; ++i) Input::Push(Pointer(InputEventType::PointerMove, t, float(i), 0));
    });
  // Joining first ensures that all 4 x 250 = 1000 pushes are done before the frame is processed.
  for (auto& th : threads) th.join();
  Input::ProcessFrame();
  ASSERT_EQ(Input::frameEvents().size(), 1000u);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(Input::pointer(t)->x, 249);  // each thread's order kept
}

TEST_F(InputTest, WheelStepsAddUpWithinAFrameAtTheMousePosition) {
  Input::Push(Pointer(InputEventType::PointerMove, 0, 30, 40));
  for (float dy : {1.f, 2.f}) {
    auto e = ParseInputLine("scroll 0.5 " + std::to_string(dy)).event;
    ASSERT_TRUE(e);
    Input::Push(*e);
  }
  Input::ProcessFrame();
  // Both lines carry 0.5 across, giving 1, and 1 and 2 along y, giving 3.
  EXPECT_FLOAT_EQ(Input::scrollDelta().x, 1);
  EXPECT_FLOAT_EQ(Input::scrollDelta().y, 3);
  ASSERT_EQ(Input::frameEvents().size(), 3u);
  EXPECT_EQ(Input::frameEvents()[2].type, InputEventType::Scroll);
  // The script line holds no position; 30, 40 comes from the mouse move pushed earlier in this
  // frame.
  EXPECT_FLOAT_EQ(Input::frameEvents()[2].x, 30);  // a UI under the mouse can take it
  EXPECT_FLOAT_EQ(Input::frameEvents()[2].y, 40);
  Input::ProcessFrame();
  EXPECT_FLOAT_EQ(Input::scrollDelta().y, 0);
}

TEST(InputScript, LinesBecomeEvents) {
  auto down = ParseInputLine("down 2 10.5 -3");
  ASSERT_TRUE(down.event) << down.error;
  EXPECT_EQ(down.event->type, InputEventType::PointerDown);
  EXPECT_EQ(down.event->pointerId, 2);
  EXPECT_FLOAT_EQ(down.event->x, 10.5f);
  EXPECT_FLOAT_EQ(down.event->y, -3);
  EXPECT_EQ(ParseInputLine("  up 0 1 1").event->type, InputEventType::PointerUp);
  EXPECT_EQ(ParseInputLine("keyup escape").event->key, "escape");
  // Just one space after the keyword is a separator; further spaces, also at the end, are part of
  // the text.
  EXPECT_EQ(ParseInputLine("text  two  spaces ").event->text, " two  spaces ");
  EXPECT_FALSE(ParseInputLine("focus off").event->focused);
  EXPECT_EQ(ParseInputLine("resize 640 480").event->height, 480);
  // Neither an event nor an error: that is how a caller tells a line to skip from a malformed one.
  // No space is needed after '#'.
  for (const char* none : {"", "   ", "# a comment", "#down 1 1 1"}) {
    auto p = ParseInputLine(none);
    EXPECT_FALSE(p.event) << none;
    EXPECT_EQ(p.error, "") << none;
  }
}

TEST(InputScript, MalformedLinesSayWhatIsWrong) {
  // The rows cover unknown commands, wrong argument counts, and values that are present but
  // unusable, such as a negative id, "nan" as a coordinate or a zero width.
  struct Case {
    const char* line;
    const char* error;  // part of the message
  } cases[] = {
      {"tap 1 2 3", "unknown input \"tap\""},
      {"down 1 2", "down ID X Y"},
      {"move 1 2 3 4", "move ID X Y"},
      {"down -1 2 3", "pointer id \"-1\""},
      {"down one 2 3", "pointer id \"one\""},
      {"up 1 2 3x", "position \"2 3x\""},
      {"up 1 nan 3", "is not two numbers"},
      {"keydown", "keydown NAME"},
      {"keyup a b", "keyup NAME"},
      {"text", "text TEXT"},
      {"text \xff\xfe", "UTF-8"},
      {"focus maybe", "on or off"},
      {"resize 0 480", "resize W H"},
      {"resize 640", "resize W H"},
      {"scroll 1", "scroll DX DY"},
      {"scroll up 1", "scroll DX DY"},
  };
  for (const auto& c : cases) {
    auto p = ParseInputLine(c.line);
    EXPECT_FALSE(p.event) << c.line;
    // Searching for a fragment leaves the rest of the message free to change.
    EXPECT_NE(p.error.find(c.error), std::string::npos) << c.line << ": " << p.error;
  }
}

}  // namespace
}  // namespace engine
