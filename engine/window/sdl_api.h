#pragma once
// SDL is opened when a window is first wanted instead of being linked: with the display, audio and
// input libraries it pulls in it is about 50 shared objects and 8 ms of every start, which a
// headless run never uses. The SDL headers still give the types and constants.
#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace engine::sdl {

#define ORVAN_SDL_FUNCTIONS(X)                                                                         \
  X(ClearError) X(CreateWindow) X(DestroyWindow) X(GetCurrentVideoDriver) X(GetError) X(GetKeyName)    \
  X(GetWindowSize) X(GetWindowWMInfo) X(GL_CreateContext) X(GL_DeleteContext) X(GL_GetDrawableSize)    \
  X(GL_MakeCurrent) X(GL_SetAttribute) X(GL_SetSwapInterval) X(GL_SwapWindow) X(InitSubSystem)         \
  X(PollEvent) X(QuitSubSystem) X(SetHint) X(StartTextInput)

struct Api {
#define ORVAN_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
  ORVAN_SDL_FUNCTIONS(ORVAN_SDL_MEMBER)
#undef ORVAN_SDL_MEMBER
};

// The library's functions, loaded on the first call; null with the reason when libSDL2 or one of
// its functions cannot be found. Main thread.
const Api* Load(std::string* error = nullptr);

}  // namespace engine::sdl
