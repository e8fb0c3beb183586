#include "host/display_loss.h"

#include <dlfcn.h>

#include <atomic>

#include "host/sdl_library.h"

namespace host {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's, looked up in the copy SDL loaded, so the host does not link Xlib itself.
using IoErrorHandler = int (*)(Display*);
using IoErrorExitHandler = void (*)(Display*, void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoErrorExitHandler = void (*)(Display*, IoErrorExitHandler, void*);

std::atomic<DisplayLost> lost_callback{nullptr};
std::atomic<void*> lost_context{nullptr};
std::atomic<bool> reported{false};

// Says nothing: the host says it, once.
int on_io_error(Display*) { return 0; }

// Returning, instead of exiting, leaves the connection marked broken: every later Xlib
// call on it returns at once, so the window can wind down as after a close.
void on_io_error_exit(Display*, void*) {
  if (reported.exchange(true)) return;
  if (DisplayLost f = lost_callback.load()) f(lost_context.load());
}
#endif

}  // namespace

bool watch_display_loss(SDL_Window* window, DisplayLost on_lost, void* context) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return false;
  auto set_exit = reinterpret_cast<SetIoErrorExitHandler>(::dlsym(xlib, "XSetIOErrorExitHandler"));
  auto set_handler = reinterpret_cast<SetIoErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
  ::dlclose(xlib);  // SDL keeps it loaded
  if (!set_exit || !set_handler) return false;
  lost_context.store(context);
  lost_callback.store(on_lost);
  reported.store(false);
  set_handler(&on_io_error);
  set_exit(info.info.x11.display, &on_io_error_exit, nullptr);
  return true;
#else
  (void)window;
  (void)on_lost;
  (void)context;
  return false;
#endif
}

void stop_watching_display_loss() {
#if defined(SDL_VIDEO_DRIVER_X11)
  lost_callback.store(nullptr);
#endif
}

}  // namespace host
