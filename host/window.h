// The SDL2 window: the emulated display at 4:3 with sharp scaling, the host's keyboard
// as the PC's, a screenshot key and full screen. It only presents and handles input: the
// run it shows (its guest thread, its end) belongs to the session, and the guest only
// leaves pictures here, so a slow host display never changes what the program does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/picture.h"
#include "pc/vga/vga.h"

namespace host {

// How the picture reaches the window.
enum class VideoOutput : std::uint8_t {
  automatic,  // the renderer, unless it rasterises on the processor anyway: then the surface
  surface,    // scaled by the processor into the window's own pixels
  renderer,   // SDL's renderer: a texture, scaled by the GPU, presented on the vertical sync
};

struct WindowOptions {
  std::string program_name;  // title, messages and screenshot names
  int scale = 0;             // multiple of 320 x 240; 0 fits the desktop
  bool fullscreen = false;
  VideoOutput output = VideoOutput::automatic;
};

// What a window run showed, for --window-stats and the tests.
struct WindowStats {
  std::string output;              // how it drew: "surface" or "renderer", and why
  bool vsync = false;              // presents wait for the display's vertical sync
  int refresh_hz = 0;              // the display's, as the window paces itself by it
  std::uint64_t pictures = 0;      // new pictures handed over by the guest
  std::uint64_t presents = 0;      // times the window showed one (or showed it again)
};

// Host keys, not sent to the machine.
inline constexpr const char* window_help =
    "F11 or Alt+Enter: full screen; F12: screenshot (PNG in the current folder)";

// Where the run the window shows has got.
enum class GuestState : std::uint8_t {
  running,
  last_screen,  // ended by itself: its last screen stays until a key or the window's close
  over,         // ended otherwise (stopped, a time limit, a failed output): the window closes
};

// The window's view of the run it shows; the session implements it.
class WindowGuest {
 public:
  virtual ~WindowGuest() = default;
  virtual void post_key(std::uint8_t scancode) = 0;  // from the window's thread
  virtual void request_stop() = 0;                   // the window was closed while running
  virtual GuestState state() const = 0;
};

class Window {
 public:
  // Nothing (and `error` says why) when no window can be opened here.
  static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
  virtual ~Window() = default;

  // From the guest's thread: a picture to show; the latest one is shown at the next
  // display frame. Never waits for the display.
  virtual void offer(const pc::VgaPicture& picture) = 0;
  // From any thread: the guest's state changed; the window looks at once.
  virtual void wake() = 0;

  // Shows what is offered and forwards input until `guest` is over, or the user leaves
  // its last screen.
  virtual void show(WindowGuest& guest) = 0;

  virtual WindowStats stats() const = 0;
};

// The set-1 make code of an SDL scancode (0 when the PC keyboard has no such key);
// codes above 0xFF carry the E0 prefix in their high byte.
std::uint16_t set1_scancode(int sdl_scancode);

}  // namespace host
