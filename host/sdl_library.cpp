/*
 * Loads the SDL2 shared library at run time and fills a table of pointers, which is usable only
 * after load() has returned true. The define keeps out the header's call-redirecting macros, which
 * would garble the member names expanded below.
 */
#define MOLK_SDL_LIBRARY_ITSELF
#include "host/sdl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace host::sdl {

namespace {

// The name the runtime package installs; the development link name may be missing.
constexpr const char* library_name = "libSDL2-2.0.so.0";

Functions loaded;

}  // namespace

// The outcome of the first call is kept: a failure is reported again, not retried, and `error` is
// untouched on success.
bool load(std::string& error) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      failure = std::string("cannot load ") + library_name + (why ? std::string(": ") + why : std::string());
      return;
    }
    // Filled locally and copied when complete, so a missing function leaves `loaded` all null.
    Functions f;
#define MOLK_SDL_RESOLVE(name)                                                 \
  f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name));          \
  if (!f.name) {                                                               \
    failure = std::string(library_name) + " has no " #name;                    \
    return;                                                                    \
  }
    MOLK_SDL_FUNCTIONS(MOLK_SDL_RESOLVE)
#undef MOLK_SDL_RESOLVE
    loaded = f;
  });
  if (!failure.empty()) error = failure;
  return failure.empty();
}

const Functions& functions() { return loaded; }

}  // namespace host::sdl
