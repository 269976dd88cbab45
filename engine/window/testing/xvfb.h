#pragma once
// A virtual X server for window tests, and an X client that acts on a window as a user would
// (pointer, clicks, resize, close) and reads back what the server shows in it.
#include <memory>
#include <string>

#include "engine/render/render_backend.h"

struct _XDisplay;  // Xlib's Display

namespace engine::testing {

// Xvfb on a display number it picks itself, with GLX; stopped with the object.
class XvfbServer {
 public:
  XvfbServer(int width = 640, int height = 480);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }  // why it did not start
  const std::string& display() const { return display_; }  // ":N"

 private:
  int pid_ = -1;
  std::string display_, error_;
};

// The test process's server, started on first use and stopped at exit; it also points DISPLAY
// at itself (and unsets WAYLAND_DISPLAY) while it is up, for what the test starts.
XvfbServer& SharedXvfb();

class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  bool ok() const { return dpy_ != nullptr; }
  // Window coordinates: pixels from the window's top left, as X counts them.
  void MovePointer(unsigned long window, int x, int y);
  void Click(unsigned long window, int x, int y);  // left button, through XTest
  void Wheel(bool up);                             // one wheel step where the pointer is
  void Close(unsigned long window);                // as a window manager's close button does
  void Resize(unsigned long window, int width, int height);  // as a user's drag of its border
  void Focus(unsigned long window);                // keyboard focus to it; 0: to no window
  void Type(const std::string& keysym);            // press and release a key ("a", "Escape")
  // What the server shows in the window now, rows from the top.
  RgbaImage Read(unsigned long window);
  // The first top-level window with this title, 0 when there is none.
  unsigned long FindWindow(const std::string& title);
  void Sync();

 private:
  ::_XDisplay* dpy_ = nullptr;
};

}  // namespace engine::testing
