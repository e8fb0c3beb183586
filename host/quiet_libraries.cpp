#include "host/quiet_libraries.h"

#include <dlfcn.h>

namespace host {

namespace {

// ALSA's error handler type: file, line, function, error number, then a printf format.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_library_messages() {
  // SDL opens ALSA itself, by the same name, and so gets this very copy, handler set.
  // Where there is no ALSA there is nothing to silence. The library stays loaded, as
  // SDL would keep it anyway.
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  if (auto set = reinterpret_cast<AlsaSetErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
    set(&ignore_alsa_message);
}

}  // namespace host
