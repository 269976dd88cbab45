#pragma once
// SDL's window events in the engine's terms: each becomes the input events a scripted input file
// would give for the same thing (engine/input), so that whatever reads the queue sees one stream
// whether a window or a file fills it, or a request to the application (quit, pause).
//
// Positions: SDL's window coordinates (points, y from the top) become screen pixels with y from
// the bottom; on a high-density display the drawable has more pixels than the window has points.
// The mouse is pointer 0 (its left button presses it); touches are pointers from 1, the smallest
// free id at each finger's press, given back at its release. The touches SDL also reports as
// mouse events are left out, so that one finger is one pointer.
#include <SDL.h>

#include <cstdint>
#include <map>
#include <vector>

#include "engine/input/input.h"

namespace engine {

class SdlInputTranslator {
 public:
  // What an event asks of the application beside input.
  struct Requests {
    bool quit = false;   // the window was closed
    int paused = -1;     // 1: minimised (the application pauses), 0: shown again, -1: no change
  };

  // The window's size in points and its drawable's in pixels.
  void SetSize(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight);
  int drawableWidth() const { return drawW_; }
  int drawableHeight() const { return drawH_; }

  // Appends the input events for `e` to *out and notes its requests in *req.
  void Translate(const SDL_Event& e, std::vector<InputEvent>* out, Requests* req);

  // The engine's name of a key: SDL's name in lower case ("a", "space", "escape", "left shift").
  static std::string KeyName(SDL_Keycode key);

 private:
  float X(float windowX) const;
  float Y(float windowY) const;
  int TouchId(SDL_FingerID finger, bool press);
  int winW_ = 1, winH_ = 1, drawW_ = 1, drawH_ = 1;
  float mouseX_ = 0, mouseY_ = 0;  // the mouse's last screen position, for wheel events
  std::map<SDL_FingerID, int> fingers_;
};

}  // namespace engine
