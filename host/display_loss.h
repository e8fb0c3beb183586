// The window's display going away (the X server ends, the SSH tunnel drops): Xlib's
// default is to print a line and exit(1) on the spot, leaving every output file half
// written. Here it becomes a stop, as if the user had closed the window.
#pragma once

#include <SDL.h>

namespace host {

// Called, on the window's thread and inside an Xlib call, when the connection is lost.
using DisplayLost = void (*)(void* context);

// Arms the watch on the window's X display; false where there is none to watch
// (another video driver) or the Xlib in use cannot hand the loss back (before 1.7).
bool watch_display_loss(SDL_Window* window, DisplayLost on_lost, void* context);

// Disarms it, before the window goes.
void stop_watching_display_loss();

}  // namespace host
