#pragma once
// The window: an SDL2 window with an OpenGL 3.3 core context, which the OpenGL backend draws into
// and whose events feed the engine's input queue.
//
// Once per frame, at the input phase and before the queue is read, the window takes SDL's events:
// mouse, touches, wheel, keys, typed text, focus and resizes become input events (sdl_input.h);
// closing the window asks the application to quit after the frame, as a quit signal does;
// minimising it pauses the application until it is shown again. Text input is on for the
// window's whole life, so typed text always reaches the queue.
//
// Frame pacing is the engine's target frame rate: the buffer swap does not wait for the display,
// so the two never hold a frame twice.
#include <memory>
#include <string>

#include "engine/render/backend/opengl/gl_backend.h"

namespace engine {

struct WindowOptions {
  std::string title = "Orvan";
  int width = 1334, height = 750;  // in points; the drawable may have more pixels
};

class Window {
 public:
  // True when there is a display to open a window on (DISPLAY or WAYLAND_DISPLAY is set).
  static bool DisplayAvailable();
  // Null, with the reason in *error, when SDL's video or the window or its OpenGL 3.3 core
  // context cannot start.
  static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The OpenGL backend drawing into this window; the window must outlive it.
  std::unique_ptr<GlBackend> MakeBackend(std::string* error);

  // Takes the events SDL has now (see above). Attach does it at every frame's input phase; add
  // it before Input::Attach, so that what it pushes is read in the same frame.
  void PumpEvents();
  void Attach();

  int drawableWidth() const;
  int drawableHeight() const;
  std::string videoDriver() const;  // SDL's: "x11", "wayland"
  unsigned long x11Window() const;  // the X window, 0 on another video driver

  struct Impl;

 private:
  Window();
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
