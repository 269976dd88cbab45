/*
 * Runs a private Xvfb process and acts on windows in it through Xlib. The XvfbServer constructor
 * forks the server, blocks until it reports its display number over a pipe, and ends with either a
 * display name or an error; SharedXvfb hands out one process-wide instance and points the
 * environment at it. XClient opens its own connection to a display, injects input through XTest or
 * sends requests to a window, and reads pixels back. Its actions end in Sync, so the server has
 * handled them on return, though the program that owns the window may not have.
 */
#include "engine/window/testing/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine::testing {

XvfbServer::XvfbServer(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error_ = std::string("no pipe: ") + std::strerror(errno);
    return;
  }
  // Built before the fork, so the child has no string to allocate before exec; 640 by 480 gives
  // "640x480x24".
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = ::fork();
  if (pid_ == 0) {
    // Xvfb writes the display number it took to fd 3 once it accepts connections.
    if (fds[0] != 3) ::close(fds[0]);  // when it is 3, the dup2 below replaces it
    ::dup2(fds[1], 3);
    if (fds[1] != 3) ::close(fds[1]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "+extension",
             "GLX", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    error_ = std::string("cannot fork: ") + std::strerror(errno);
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The number may arrive in pieces, so reading goes on until its newline. Each round waits up to
  // 100 ms and counts as 100, which bounds the wait at about 20 seconds.
  for (int waited = 0; waited < 20000 && number.find('\n') == std::string::npos; waited += 100) {
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // The parent has closed its write end, so a server that dies gives end of file here and the
    // wait ends early.
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    int status = 0;
    // Status 127 is the child's own _exit after a failed exec. A child reaped here must not be
    // signalled below, since its pid may already belong to another process.
    bool gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
    error_ = gone && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed (Debian: xvfb)"
                                                                     : "Xvfb did not start";
    if (!gone) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  // "99\n" becomes ":99", and ok() turns true with this assignment.
  display_ = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

XvfbServer& SharedXvfb() {
  static XvfbServer server;
  if (server.ok()) {
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  return server;
}

XClient::XClient(const std::string& display) { dpy_ = XOpenDisplay(display.c_str()); }

XClient::~XClient() {
  if (dpy_) XCloseDisplay(dpy_);
}

void XClient::Sync() { XSync(dpy_, False); }

void XClient::MovePointer(unsigned long window, int x, int y) {
  int rx = 0, ry = 0;
  Window child;
  // XTest moves the pointer in root coordinates: (40, 30) in a window whose origin is at (100, 50)
  // becomes (140, 80).
  XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
  Sync();
}

void XClient::Click(unsigned long window, int x, int y) {
  MovePointer(window, x, y);
  XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  Sync();
}

void XClient::Wheel(bool up) {
  unsigned button = up ? 4 : 5;
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  Sync();
}

void XClient::Close(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window, so no window
  // manager has to run.
  XSendEvent(dpy_, window, False, NoEventMask, &e);
  Sync();
}

void XClient::Resize(unsigned long window, int width, int height) {
  XResizeWindow(dpy_, window, unsigned(width), unsigned(height));
  Sync();
}

void XClient::Focus(unsigned long window) {
  XSetInputFocus(dpy_, window ? window : None, RevertToNone, CurrentTime);
  Sync();
}

void XClient::Type(const std::string& keysym) {
  // No modifier is pressed, so a keysym that needs Shift gives just its plain key.
  KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  Sync();
}

unsigned long XClient::FindWindow(const std::string& title) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  unsigned long found = 0;
  if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy_, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

RgbaImage XClient::Read(unsigned long window) {
  RgbaImage img;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, window, &a)) return img;
  XImage* x = XGetImage(dpy_, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!x) return img;
  img.width = a.width, img.height = a.height;
  img.pixels.resize(size_t(a.width) * size_t(a.height) * 4);
  for (int y = 0; y < a.height; ++y)
    for (int px = 0; px < a.width; ++px) {
      unsigned long v = XGetPixel(x, px, y);
      uint8_t* o = &img.pixels[(size_t(y) * size_t(a.width) + size_t(px)) * 4];
      // Shifting by the mask's trailing zeros brings the channel down to the low byte: with a red
      // mask of 0xff0000, pixel 0x3366cc gives 0x33, which is 51.
      o[0] = uint8_t((v & x->red_mask) >> __builtin_ctzl(x->red_mask));
      o[1] = uint8_t((v & x->green_mask) >> __builtin_ctzl(x->green_mask));
      o[2] = uint8_t((v & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
      o[3] = 255;
    }
  XDestroyImage(x);
  return img;
}

}  // namespace engine::testing
