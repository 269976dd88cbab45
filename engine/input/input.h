#pragma once
// The engine's input: a queue of timestamped events filled by the window or a scripted input
// file, and the per-frame state built from it. Events are consumed once per frame, in the order
// they arrived, at the frame's input phase; the UI reads frameEvents() after that.
//
// Screen positions are in pixels with y measured from the bottom, as cameras see the screen.
#include <string>
#include <vector>

#include "engine/math/math.h"

namespace engine {

enum class InputEventType { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Text, Focus, Resize, Scroll };

struct InputEvent {
  InputEventType type = InputEventType::PointerMove;
  double time = -1;     // seconds since the engine started (wall clock); Push stamps a negative one
  int pointerId = 0;    // pointer events: the mouse is 0, touches count from 1
  float x = 0, y = 0;   // pointer events; scroll: the mouse's position
  float scrollX = 0, scrollY = 0;  // scroll: wheel steps, right and up positive
  std::string key;      // key events: the key's name ("a", "space", "escape" ...)
  std::string text;     // text input: UTF-8
  bool focused = true;  // focus events
  int width = 0, height = 0;  // resize events
};

struct PointerState {
  int id = 0;
  float x = 0, y = 0;
  bool down = false;          // held at the end of the frame
  bool pressedThisFrame = false;
  bool releasedThisFrame = false;
};

class Input {
 public:
  // From any thread; the event waits for the next frame's input phase.
  static void Push(InputEvent e);

  // Adds the input phase hook to the frame loop (once per loop; after EngineLoop::Reset again).
  static void Attach();
  // The input phase: takes the queued events in order and updates the state from them. Focus
  // and resize events reach Application (isFocused, the screen size).
  static void ProcessFrame();

  static const std::vector<InputEvent>& frameEvents();  // this frame's events, in order
  static int touchCount();                              // pointers held down
  // Every pointer seen: held, moved without a press (the mouse) or released this frame; by id.
  static const std::vector<PointerState>& pointers();
  static const PointerState* pointer(int id);  // null when never seen
  static bool GetKey(const std::string& key);      // held
  static bool GetKeyDown(const std::string& key);  // pressed this frame
  static bool GetKeyUp(const std::string& key);    // released this frame
  static const std::string& inputString();         // text typed this frame
  static Vector2 scrollDelta();                     // wheel steps this frame (x right, y up)

  static void Reset();  // tests: empty queue and state, hook forgotten
};

}  // namespace engine
