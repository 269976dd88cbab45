/*
 * Opens the SDL library once and fills a table with the address of each listed function, all or
 * nothing: one missing name makes the whole load fail.
 */
#include "engine/window/sdl_api.h"

#include <dlfcn.h>

namespace engine::sdl {

const Api* Load(std::string* error) {
  static Api api;
  static std::string why;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failure is kept too and later calls return the same reason
    // without trying again.
    tried = true;
    // The soname of the SDL 2 runtime package; the headers this was built with are SDL 2 too.
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      why = std::string("libSDL2-2.0.so.0 cannot be loaded: ") + (e ? e : "unknown reason");
    }
#define ORVAN_SDL_RESOLVE(name)                                                      \
  if (lib && why.empty()) {                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, "SDL_" #name));       \
    if (!api.name) why = "libSDL2-2.0.so.0 has no SDL_" #name;                       \
  }
    ORVAN_SDL_FUNCTIONS(ORVAN_SDL_RESOLVE)
#undef ORVAN_SDL_RESOLVE
  }
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  return &api;
}

}  // namespace engine::sdl
