// SDL's events as the engine's input events, without a display: synthetic SDL events through the
// translator, checked for the positions, pointer ids, names and requests the input queue gets.
#include "engine/window/sdl_input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace engine {
namespace {

// Feeds events one at a time to a translator that lives for the whole test, so the mouse position,
// finger ids and size carry over from one call to the next, and the order of calls within a test
// matters.
class SdlInputTest : public ::testing::Test {
 protected:
  // Drawable and window are the same size here, so mouse x values pass unchanged.
  void SetUp() override { t_.SetSize(200, 100, 200, 100); }
  std::vector<InputEvent> Translate(const SDL_Event& e) {
    std::vector<InputEvent> out;
    // Cleared on each call, so req_ shows only what the last event asked for.
    req_ = {};
    t_.Translate(e, &out, &req_);
    return out;
  }
  // The default which of 0 stands for an ordinary mouse, not SDL_TOUCH_MOUSEID.
  static SDL_Event Button(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.x = x, e.button.y = y, e.button.button = button, e.button.which = which;
    return e;
  }
  static SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id, e.tfinger.x = x, e.tfinger.y = y;
    return e;
  }
  static SDL_Event WindowEvent(Uint8 what, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what, e.window.data1 = a, e.window.data2 = b;
    return e;
  }
  SdlInputTranslator t_;
  SdlInputTranslator::Requests req_;
};

TEST_F(SdlInputTest, TheMouseIsPointerZeroWithYFromTheBottom) {
  auto down = Translate(Button(SDL_MOUSEBUTTONDOWN, 10, 0));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].type, InputEventType::PointerDown);
  EXPECT_EQ(down[0].pointerId, 0);
  EXPECT_FLOAT_EQ(down[0].x, 10);
  EXPECT_FLOAT_EQ(down[0].y, 99);  // the top row
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  // Height 100 - 1 - 99 gives the 0 expected below.
  move.motion.x = 50, move.motion.y = 99;
  auto m = Translate(move);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].type, InputEventType::PointerMove);
  EXPECT_FLOAT_EQ(m[0].y, 0);  // the bottom row
  EXPECT_EQ(Translate(Button(SDL_MOUSEBUTTONUP, 50, 99))[0].type, InputEventType::PointerUp);
  // Only the left button presses the pointer; SDL's copies of touches are left to the touches.
  EXPECT_TRUE(Translate(Button(SDL_MOUSEBUTTONDOWN, 1, 1, SDL_BUTTON_RIGHT)).empty());
  EXPECT_TRUE(Translate(Button(SDL_MOUSEBUTTONDOWN, 1, 1, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)).empty());

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // -2 times the flip of -1 gives the 2 expected below.
  wheel.wheel.preciseY = -2;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  auto w = Translate(wheel);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].type, InputEventType::Scroll);
  EXPECT_FLOAT_EQ(w[0].scrollY, 2);  // a flipped wheel turns the other way
  // The 50 was stored by the move and the release above; the right button and the touch copy were
  // dropped before their x of 1 could replace it.
  EXPECT_FLOAT_EQ(w[0].x, 50);       // where the mouse last was
}

TEST_F(SdlInputTest, OnAHighDensityDisplayPositionsAreDrawablePixels) {
  // Two pixels per point in both directions.
  t_.SetSize(200, 100, 400, 200);
  auto down = Translate(Button(SDL_MOUSEBUTTONDOWN, 100, 50));
  EXPECT_FLOAT_EQ(down[0].x, 200);
  // Counted in drawable pixels: 200 - 1 - 50 * 2 = 99.
  EXPECT_FLOAT_EQ(down[0].y, 99);
  // A resize keeps the pixels per point and reports pixels.
  auto r = Translate(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 150));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, InputEventType::Resize);
  // 300 points at the 2 pixels per point set above.
  EXPECT_EQ(r[0].width, 600);
  EXPECT_EQ(r[0].height, 300);
}

TEST_F(SdlInputTest, FingersTakeTheSmallestFreePointerIdFromOne) {
  // 0.5 of 200 is 100 across; 0.25 down from the top of 100 leaves 75.
  auto a = Translate(Finger(SDL_FINGERDOWN, 9001, 0.5f, 0.25f));
  // Finger 9001 still holds 1, so this one gets 2, whatever number SDL gave the finger.
  auto b = Translate(Finger(SDL_FINGERDOWN, 42, 0, 1));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].pointerId, 1);
  EXPECT_FLOAT_EQ(a[0].x, 100);
  EXPECT_FLOAT_EQ(a[0].y, 75);
  EXPECT_EQ(b[0].pointerId, 2);
  EXPECT_EQ(Translate(Finger(SDL_FINGERMOTION, 42, 0.1f, 0.5f))[0].pointerId, 2);
  // The release reports id 1 and then frees it.
  auto up = Translate(Finger(SDL_FINGERUP, 9001, 0.5f, 0.5f));
  EXPECT_EQ(up[0].type, InputEventType::PointerUp);
  EXPECT_EQ(up[0].pointerId, 1);
  // 1 is free again; a finger never seen going down is not made up
  EXPECT_EQ(Translate(Finger(SDL_FINGERDOWN, 7, 0, 0))[0].pointerId, 1);
  EXPECT_TRUE(Translate(Finger(SDL_FINGERMOTION, 12345, 0, 0)).empty());
}

// The key names come from SDL itself through sdl::Load, so this test needs the SDL library to be
// present, though no window.
TEST_F(SdlInputTest, KeysTextFocusAndTheWindowsRequests) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  EXPECT_EQ(Translate(key)[0].key, "space");
  key.type = SDL_KEYUP;
  key.key.keysym.sym = SDLK_LSHIFT;
  auto up = Translate(key);
  EXPECT_EQ(up[0].type, InputEventType::KeyUp);
  EXPECT_EQ(up[0].key, "left shift");
  key.key.keysym.sym = SDLK_a;
  EXPECT_EQ(Translate(key)[0].key, "a");

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // Characters outside ASCII take several bytes each and must arrive whole.
  std::strcpy(text.text.text, "你好");
  auto t = Translate(text);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "你好");

  auto lost = Translate(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].type, InputEventType::Focus);
  EXPECT_FALSE(lost[0].focused);
  EXPECT_TRUE(Translate(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED))[0].focused);

  EXPECT_TRUE(Translate(WindowEvent(SDL_WINDOWEVENT_MINIMIZED)).empty());
  EXPECT_EQ(req_.paused, 1);
  Translate(WindowEvent(SDL_WINDOWEVENT_RESTORED));
  // 0 rather than the -1 that each call starts from, so the restore itself was noted.
  EXPECT_EQ(req_.paused, 0);
  Translate(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(req_.quit);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // req_ was reset for this call, so the quit checked next comes from SDL_QUIT and not from the
  // close before it.
  Translate(quit);
  EXPECT_TRUE(req_.quit);
}

}  // namespace
}  // namespace engine
