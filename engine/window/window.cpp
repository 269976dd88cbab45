/*
 * Ties an SDL2 window and its OpenGL context to the renderer and the input queue. Open loads SDL,
 * starts its video, then creates the window and the context in that order; MakeBackend hands Impl
 * to GlBackend as the surface to measure and swap. Once Attach has hooked PumpEvents into the
 * frame loop, SDL's events pass through the translator to Input::Push, while quit and pause
 * requests go to Application.
 */
#include "engine/window/window.h"


#include <cstdlib>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/window/sdl_api.h"
#include "engine/window/sdl_input.h"

namespace engine {
namespace {

// SDL's functions; loaded by the time any window exists, since Open loads them first.
const sdl::Api& Sdl() { return *sdl::Load(); }

}  // namespace

struct Window::Impl : GlBackend::Surface {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SdlInputTranslator input;
  int hook = 0;
  bool quitAsked = false;

  void DrawableSize(int* w, int* h) override { Sdl().GL_GetDrawableSize(window, w, h); }
  void Present() override { Sdl().GL_SwapWindow(window); }

  void UpdateSize() {
    int w = 0, h = 0, dw = 0, dh = 0;
    Sdl().GetWindowSize(window, &w, &h);
    Sdl().GL_GetDrawableSize(window, &dw, &dh);
    input.SetSize(w, h, dw, dh);
  }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}

bool Window::DisplayAvailable() {
  // A variable set to an empty string counts as unset. Only the environment is looked at; no
  // connection is tried.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

std::unique_ptr<Window> Window::Open(const WindowOptions& o, std::string* error) {
  std::string missing;
  if (!sdl::Load(&missing)) {
    if (error) *error = missing;
    return nullptr;
  }
  auto fail = [&](const std::string& why) -> std::unique_ptr<Window> {
    if (error) *error = why + (Sdl().GetError()[0] ? std::string(": ") + Sdl().GetError() : "");
    return nullptr;
  };
  // fail() appends SDL's last error, so one left from earlier must not linger.
  Sdl().ClearError();
  // Ctrl-C and SIGTERM stay with the host, which quits through the frame loop.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A finger is one pointer: no mouse events made up from touches, nor touches from the mouse.
  Sdl().SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  Sdl().SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // A click that gives the window focus is a click too.
  Sdl().SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (Sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL video does not start");
  // From here on a failed step destroys w, whose destructor releases what was created so far and
  // quits video. A failed InitSubSystem returns before this, so it is not matched by a quit.
  std::unique_ptr<Window> w(new Window);
  Impl& I = *w->impl_;
  // SDL reads these attributes when it creates the window and context, so they have to be set
  // before CreateWindow.
  Sdl().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  Sdl().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  Sdl().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  Sdl().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The engine draws offscreen and copies the frame in: the window needs colour only.
  Sdl().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Sdl().GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  I.window = Sdl().CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!I.window) return fail("the window does not open");
  I.context = Sdl().GL_CreateContext(I.window);
  if (!I.context) return fail("the window has no OpenGL 3.3 core context");
  if (Sdl().GL_MakeCurrent(I.window, I.context) != 0) return fail("the window's OpenGL context cannot be made current");
  // The interval applies to the current context, hence after GL_MakeCurrent.
  Sdl().GL_SetSwapInterval(0);
  Sdl().StartTextInput();
  I.UpdateSize();
  return w;
}

Window::~Window() {
  Impl& I = *impl_;
  // The hook captured this, so it goes first. The context is deleted before its window, and video
  // quits last, balancing the InitSubSystem in Open.
  if (I.hook) EngineLoop::RemoveHook(I.hook);
  if (I.context) Sdl().GL_DeleteContext(I.context);
  if (I.window) Sdl().DestroyWindow(I.window);
  Sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

std::unique_ptr<GlBackend> Window::MakeBackend(std::string* error) {
  // The backend is created against whichever context is current, and another may have become so
  // since Open.
  Sdl().GL_MakeCurrent(impl_->window, impl_->context);
  return GlBackend::CreateForSurface(impl_.get(), error);
}

void Window::PumpEvents() {
  Impl& I = *impl_;
  std::vector<InputEvent> events;
  SDL_Event e;
  while (Sdl().PollEvent(&e)) {
    SdlInputTranslator::Requests req;
    I.input.Translate(e, &events, &req);
    for (auto& ev : events) Input::Push(std::move(ev));
    events.clear();
    // quitAsked lets only the first quit request of this window reach the log and
    // Application::Quit.
    if (req.quit && !I.quitAsked) {
      I.quitAsked = true;
      Log::Info("window: closed, quitting after this frame");
      Application::Quit();
    }
    // A negative value asks for no change; otherwise 1 pauses and 0 resumes, and a request for the
    // state already held is dropped.
    if (req.paused >= 0 && Application::isPaused() != (req.paused == 1)) Application::SetPaused(req.paused == 1);
  }
}

void Window::Attach() {
  // Dropping the earlier hook keeps a second Attach from pumping twice a frame.
  if (impl_->hook) EngineLoop::RemoveHook(impl_->hook);
  impl_->hook = EngineLoop::AddHook(FramePhase::Input, [this] { PumpEvents(); });
}

int Window::drawableWidth() const { return impl_->input.drawableWidth(); }
int Window::drawableHeight() const { return impl_->input.drawableHeight(); }

std::string Window::videoDriver() const {
  const char* d = Sdl().GetCurrentVideoDriver();
  return d ? d : "";
}

unsigned long Window::x11Window() const {
  SDL_SysWMinfo info;
  // SDL reads the version filled in here to know which struct layout the caller was built with, so
  // it must be set before the call.
  SDL_VERSION(&info.version);
  if (!Sdl().GetWindowWMInfo(impl_->window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace engine
