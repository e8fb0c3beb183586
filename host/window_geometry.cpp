#include "host/window_geometry.h"

#include <dlfcn.h>

#include "host/sdl_library.h"

namespace host {

std::optional<WindowSize> real_window_size(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  // Xlib's, looked up in the copy SDL loaded, so the host does not link Xlib itself.
  using Sync = int (*)(Display*, Bool);
  using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return std::nullopt;
  auto sync = reinterpret_cast<Sync>(::dlsym(xlib, "XSync"));
  auto get = reinterpret_cast<GetAttributes>(::dlsym(xlib, "XGetWindowAttributes"));
  ::dlclose(xlib);  // SDL keeps it loaded
  if (!sync || !get) return std::nullopt;
  sync(info.info.x11.display, False);
  XWindowAttributes a{};
  if (!get(info.info.x11.display, info.info.x11.window, &a)) return std::nullopt;
  return WindowSize{a.width, a.height};
#else
  (void)window;
  return std::nullopt;
#endif
}

}  // namespace host
