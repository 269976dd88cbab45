/*
 * Collects input events from any thread and turns them, once a frame, into state that the main
 * thread can query. Push only appends to a locked queue; ProcessFrame, run by the hook that Attach
 * adds, drops last frame's marks, takes the whole queue and applies its events in order. The query
 * methods read the result, which stays the same until the next ProcessFrame or Reset.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/time.h"

namespace engine {
namespace {

struct State {
  std::mutex mutex;  // guards queue only: the rest lives on the main thread
  std::vector<InputEvent> queue;
  std::vector<InputEvent> frame;
  std::vector<PointerState> pointers;  // sorted by id
  // held lasts from frame to frame; pressed and released are emptied at the start of each
  // ProcessFrame.
  std::set<std::string> held, pressed, released;
  std::string text;
  Vector2 scroll;
  int hook = 0;
};

State& S() {
  static State s;
  return s;
}

// Finds the pointer by binary search or inserts it at its sorted place. An insertion can move the
// others, so the reference must not be kept past the next call.
PointerState& PointerFor(int id) {
  auto& ps = S().pointers;
  auto it = std::lower_bound(ps.begin(), ps.end(), id, [](const PointerState& p, int i) { return p.id < i; });
  if (it == ps.end() || it->id != id) it = ps.insert(it, PointerState{id});
  return *it;
}

void Apply(const InputEvent& e) {
  State& s = S();
  switch (e.type) {
    case InputEventType::PointerDown:
    case InputEventType::PointerMove:
    case InputEventType::PointerUp: {
      PointerState& p = PointerFor(e.pointerId);
      p.x = e.x;
      p.y = e.y;
      // A tap that starts and ends within one frame leaves both marks set and down false, so code
      // that looks only at down misses it.
      if (e.type == InputEventType::PointerDown) {
        p.down = true;
        p.pressedThisFrame = true;
      } else if (e.type == InputEventType::PointerUp && p.down) {
        p.down = false;
        p.releasedThisFrame = true;
      }
      break;
    }
    case InputEventType::KeyDown:
      // A held key's repeats are not new presses.
      if (s.held.insert(e.key).second) s.pressed.insert(e.key);
      break;
    case InputEventType::KeyUp:
      // A KeyUp for a key that is not held leaves no mark, such as one that arrives after a focus
      // loss has already released the key.
      if (s.held.erase(e.key)) s.released.insert(e.key);
      break;
    case InputEventType::Text:
      s.text += e.text;
      break;
    case InputEventType::Focus:
      if (!e.focused) {
        // Keys and touches let go while another window had focus never send their release.
        for (const auto& k : s.held) s.released.insert(k);
        // Must come after the copy into released, or the releases would be lost.
        s.held.clear();
        for (auto& p : s.pointers)
          if (p.down) p.down = false, p.releasedThisFrame = true;
      }
      if (Application::isFocused() != e.focused) Application::SetFocused(e.focused);
      break;
    case InputEventType::Resize:
      // A size of zero or less is ignored and the last usable one stays.
      if (e.width > 0 && e.height > 0) Application::SetScreenSize(e.width, e.height);
      break;
    case InputEventType::Scroll:
      s.scroll.x += e.scrollX;
      s.scroll.y += e.scrollY;
      break;
  }
}

}  // namespace

void Input::Push(InputEvent e) {
  // Stamped before the lock is taken, so a wait for the mutex does not make the event look later.
  if (e.time < 0) e.time = Time::realtimeSinceStartup();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.queue.push_back(std::move(e));
}

void Input::Attach() {
  State& s = S();
  // Replaces an earlier hook: a second ProcessFrame in the same frame would wipe the state the
  // first one built.
  if (s.hook) EngineLoop::RemoveHook(s.hook);
  s.hook = EngineLoop::AddHook(FramePhase::Input, [] { ProcessFrame(); });
}

void Input::ProcessFrame() {
  State& s = S();
  // Pointers released last frame are gone now; the mouse (never pressed) stays for its position.
  s.pointers.erase(std::remove_if(s.pointers.begin(), s.pointers.end(),
                                  [](const PointerState& p) { return p.releasedThisFrame && !p.down && p.id != 0; }),
                   s.pointers.end());
  // Must follow the erase above, which finds the finished pointers by their release mark.
  for (auto& p : s.pointers) p.pressedThisFrame = p.releasedThisFrame = false;
  s.pressed.clear();
  s.released.clear();
  s.text.clear();
  s.scroll = {};
  s.frame.clear();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The lock covers just this swap, so pushing threads do not wait while events are applied. The
    // queue gets the emptied frame vector back.
    s.frame.swap(s.queue);
  }
  for (auto& e : s.frame) {
    // The wheel turns where the mouse is, whoever reported it.
    if (e.type == InputEventType::Scroll)
      if (const PointerState* mouse = pointer(0)) e.x = mouse->x, e.y = mouse->y;
    // Applied one at a time so that a wheel event after a mouse move in the same frame gets the
    // position of that move.
    Apply(e);
  }
}

const std::vector<InputEvent>& Input::frameEvents() { return S().frame; }

// The mouse is not left out: with its button held and two touches down this gives 3.
int Input::touchCount() {
  return static_cast<int>(std::count_if(S().pointers.begin(), S().pointers.end(), [](const PointerState& p) { return p.down; }));
}

const std::vector<PointerState>& Input::pointers() { return S().pointers; }

// The result points into the pointer list, so look it up again each frame.
const PointerState* Input::pointer(int id) {
  for (const auto& p : S().pointers)
    if (p.id == id) return &p;
  return nullptr;
}

bool Input::GetKey(const std::string& key) { return S().held.count(key) > 0; }
bool Input::GetKeyDown(const std::string& key) { return S().pressed.count(key) > 0; }
bool Input::GetKeyUp(const std::string& key) { return S().released.count(key) > 0; }
const std::string& Input::inputString() { return S().text; }
Vector2 Input::scrollDelta() { return S().scroll; }

void Input::Reset() {
  State& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queue.clear();
  }
  s.frame.clear();
  s.pointers.clear();
  s.held.clear();
  s.pressed.clear();
  s.released.clear();
  s.text.clear();
  s.scroll = {};
  // The hook is forgotten here, not removed from the loop, so reset EngineLoop as well before the
  // next Attach.
  s.hook = 0;
}

}  // namespace engine
