// The window's size as the display server has it. SDL answers from what it asked for:
// asked for full screen where no window manager acts on the request, it reports the
// desktop's size while the window keeps its own, and a picture laid out for the
// reported size shows as a zoomed crop.
#pragma once

#include <SDL.h>

#include <optional>

namespace host {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The server's size of the window, after every request sent so far has been dealt with;
// none where SDL's video driver is not X11.
std::optional<WindowSize> real_window_size(SDL_Window* window);

}  // namespace host
