#include "host/window.h"

#if MOLK_HAVE_SDL
#include "host/sdl_library.h"
#endif
#if defined(__linux__)
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/png.h"
#include "host/surface_scaler.h"

#if MOLK_HAVE_SDL
// SDL's own headers come with these, so a build without SDL leaves them out.
#include "host/display_loss.h"
#include "host/window_geometry.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int base_width = 320;  // one unit of the 4:3 picture
constexpr int base_height = 240;
constexpr int max_prescaled = 4096;
constexpr std::uint16_t e0_prefix = 0xE000;
constexpr std::uint8_t break_bit = 0x80;
// Where the display tells nothing of its refresh rate.
constexpr int default_refresh_hz = 60;
// The pixel layout of SDL_PIXELFORMAT_ARGB8888, the textures' format.
constexpr Pixel32Format argb8888{16, 8, 0, 0xFF000000u};

// The latest picture, handed from the guest thread to the window thread.
struct SharedPicture {
  std::mutex mutex;
  PictureCopy picture;
  std::uint64_t sequence = 0;
};

// The guest's word to the window that it left a new picture (or ended): an eventfd the
// window sleeps on beside the display's connection, so it wakes for a picture or for
// input and not at every display frame. Raising it never blocks the guest.
class GuestSignal {
 public:
#if defined(__linux__)
  GuestSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~GuestSignal() {
    if (fd_ >= 0) ::close(fd_);
  }
  void raise() {
    const std::uint64_t one = 1;
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) return;  // the count is only full after 2^64 pictures
  }
  void clear() {
    std::uint64_t count = 0;
    if (fd_ >= 0 && ::read(fd_, &count, sizeof count) < 0) return;  // nothing raised since
  }
#else
  void raise() {}
  void clear() {}
#endif
  GuestSignal(const GuestSignal&) = delete;
  GuestSignal& operator=(const GuestSignal&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The display connection's file descriptor where SDL tells it (X11, Xwayland
// included); -1 elsewhere, where the window looks at every display frame instead.
int display_connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

// What the next present has to show: a new picture, a window that changed (its size,
// or uncovered, or shown again), or both.
struct Redraw {
  bool picture = false;
  bool window = false;
  bool any() const { return picture || window; }
};

// One way of putting pictures into the window.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(const pc::VgaPicture& picture, Redraw redraw) = 0;
};

// The pixel layout of an SDL format whose pixels are 32 bits of 8-bit channels; none
// for any other.
std::optional<Pixel32Format> pixel32_format(const SDL_PixelFormat& f) {
  if (f.BytesPerPixel != 4 || f.Rloss != 0 || f.Gloss != 0 || f.Bloss != 0 || f.Rshift % 8 != 0 ||
      f.Gshift % 8 != 0 || f.Bshift % 8 != 0)
    return std::nullopt;
  return Pixel32Format{f.Rshift, f.Gshift, f.Bshift, f.Amask};
}

// SDL's renderer: the picture as a texture at its own size, sampled nearest into a
// render target of an integer multiple of it, which is sampled smoothly to fit. With a
// GPU this costs the processor nearly nothing, and the present waits for the vertical
// sync, so a picture is never shown torn.
class RendererPresenter final : public Presenter {
 public:
  explicit RendererPresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~RendererPresenter() override {
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
  }

  void present(const pc::VgaPicture& picture, Redraw redraw) override {
    // The back buffer holds nothing worth keeping after a present: every present draws.
    if (redraw.picture || !texture_) upload(picture);
    draw();
  }

 private:
  void upload(const pc::VgaPicture& picture);
  void draw();

  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;  // the picture at its own size, sampled nearest
  SDL_Texture* scaled_ = nullptr;   // an integer multiple of it, sampled smoothly to fit
  int texture_w_ = 0, texture_h_ = 0, scaled_factor_ = 0;
  bool scaled_ok_ = true;
};

void RendererPresenter::upload(const pc::VgaPicture& picture) {
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  if (w == 0 || h == 0) return;
  if (!texture_ || w != texture_w_ || h != texture_h_) {
    if (texture_) SDL_DestroyTexture(texture_);
    // The format GL keeps textures in, filled here straight from the indices: nothing
    // for SDL to convert on the way.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture_) return;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    texture_w_ = w;
    texture_h_ = h;
    scaled_factor_ = 0;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
  copy_to_pixels32(picture,
                   {static_cast<std::uint32_t*>(pixels), static_cast<std::size_t>(pitch) / 4, picture.width,
                    picture.height},
                   argb8888);
  SDL_UnlockTexture(texture_);
}

void RendererPresenter::draw() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ && out_w > 0 && out_h > 0) {
    const SurfaceRect area = picture_area(static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h));
    const SDL_Rect dest{static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.width),
                        static_cast<int>(area.height)};
    int factor = std::max({1, (dest.w + texture_w_ - 1) / texture_w_, (dest.h + texture_h_ - 1) / texture_h_});
    factor = std::min({factor, max_prescaled / texture_w_, max_prescaled / texture_h_});
    factor = std::max(factor, 1);
    if (scaled_ok_ && factor != scaled_factor_) {
      if (scaled_) SDL_DestroyTexture(scaled_);
      scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, texture_w_ * factor,
                                  texture_h_ * factor);
      if (scaled_) {
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        scaled_factor_ = factor;
      } else {
        scaled_ok_ = false;  // no render targets: plain nearest scaling
      }
    }
    if (scaled_ok_ && scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
    } else {
      SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    }
  }
  SDL_RenderPresent(renderer_);
}

// The window's own pixels (an X11 shared-memory image, say), drawn by SurfaceScaler:
// only the rows that changed, handed to the display as one rectangle. Where GL would
// rasterise on the processor anyway this does the same work for a fraction of the cost.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override {
    if (staging_) SDL_FreeSurface(staging_);
  }

  void present(const pc::VgaPicture& picture, Redraw redraw) override;

 private:
  SDL_Window* window_;
  SurfaceScaler scaler_;
  // Where the window's surface is not 32 bits of 8-bit channels, the picture is drawn
  // here and converted by SDL's blit.
  SDL_Surface* staging_ = nullptr;
  SDL_Surface* last_surface_ = nullptr;
};

void SurfacePresenter::present(const pc::VgaPicture& picture, Redraw redraw) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  // After a resize SDL makes a new surface, of any size (the old one's, after a round
  // trip to full screen and back) and anywhere (the old one's place, even): whatever
  // happened to the window, everything is drawn again, rare as that is.
  const bool everything = redraw.window || surface != last_surface_;
  last_surface_ = surface;
  const std::optional<Pixel32Format> direct = pixel32_format(*surface->format);
  SDL_Surface* target = surface;
  if (!direct) {
    if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (!staging_) return;
    }
    target = staging_;
  }
  const bool locked = SDL_MUSTLOCK(target) && SDL_LockSurface(target) == 0;
  if (SDL_MUSTLOCK(target) && !locked) return;
  const SurfaceRect drawn = scaler_.draw(
      picture,
      {static_cast<std::uint32_t*>(target->pixels), static_cast<std::size_t>(target->pitch) / 4,
       static_cast<std::uint32_t>(target->w), static_cast<std::uint32_t>(target->h)},
      direct ? *direct : Pixel32Format{16, 8, 0, 0}, everything);
  if (locked) SDL_UnlockSurface(target);
  if (drawn.empty()) return;
  SDL_Rect rect{static_cast<int>(drawn.x), static_cast<int>(drawn.y), static_cast<int>(drawn.width),
                static_cast<int>(drawn.height)};
  if (target != surface) {
    SDL_Rect to = rect;
    SDL_BlitSurface(staging_, &rect, surface, &to);
  }
  SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
}

class SdlWindow final : public Window {
 public:
  SdlWindow(const WindowOptions& options, SDL_Window* window, std::unique_ptr<Presenter> presenter,
            WindowStats stats)
      : options_(options), window_(window), presenter_(std::move(presenter)), stats_(std::move(stats)) {}
  ~SdlWindow() override {
    presenter_.reset();
    // Closing a lost connection ends in Xlib's exit(1): the process is near its end, and
    // the system takes the connection back.
    if (display_lost_) return;
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Last one out (the audio device may still be using SDL) releases SDL's own state.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  void offer(const pc::VgaPicture& picture) override;
  void wake() override { signal_.raise(); }
  void show(WindowGuest& guest) override;
  WindowStats stats() const override { return stats_; }

 private:
  void toggle_fullscreen();
  void make_sure_full_screen_took();
  void adopt_real_size();
  void screenshot();
  void set_title(const std::string& state);

  WindowOptions options_;
  SDL_Window* window_;
  std::unique_ptr<Presenter> presenter_;
  WindowStats stats_;
  PictureCopy shown_;
  SharedPicture shared_;
  GuestSignal signal_;
  bool display_lost_ = false;
  bool covering_ = false;     // a borderless screen-sized window stands in for full screen
  SDL_Rect windowed_{0, 0, 0, 0};  // where the window was before full screen
};

void SdlWindow::set_title(const std::string& state) {
  const std::string title = state.empty() ? options_.program_name : options_.program_name + " - " + state;
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::toggle_fullscreen() {
  if (covering_) {
    // Back from the screen-sized window made in place of full screen.
    covering_ = false;
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    adopt_real_size();
    return;
  }
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (!full) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  }
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (!full) make_sure_full_screen_took();
  adopt_real_size();
}

void SdlWindow::make_sure_full_screen_took() {
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0) return;
  const WindowSize screen{bounds.w, bounds.h};
  // A window manager answers within a few frames.
  for (int i = 0; i < 25; ++i) {
    const std::optional<WindowSize> real = real_window_size(window_);
    if (!real || *real == screen) return;  // no way to tell, or done
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  // Nobody acts on the request (no window manager): cover the screen with a window of
  // its size, without borders, which needs nobody's consent.
  SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  covering_ = true;
}

void SdlWindow::adopt_real_size() {
  // SDL reports the size it asked for; the picture is laid out from the one the window has.
  const std::optional<WindowSize> real = real_window_size(window_);
  if (!real) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if ((WindowSize{w, h} == *real)) return;
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowSize(window_, real->width, real->height);
}

void SdlWindow::screenshot() {
  if (shown_.width == 0) return;
  namespace fs = std::filesystem;
  for (int n = 1; n < 10000; ++n) {
    char name[256];
    std::snprintf(name, sizeof name, "%s-shot-%04d.png", options_.program_name.c_str(), n);
    std::error_code ec;
    if (fs::exists(name, ec)) continue;
    const std::string error = write_png(name, shown_.view());
    if (error.empty())
      std::cerr << options_.program_name << ": screenshot saved to " << name << "\n";
    else
      std::cerr << options_.program_name << ": screenshot: " << error << "\n";
    return;
  }
  std::cerr << options_.program_name << ": screenshot: too many screenshots in this folder\n";
}

void SdlWindow::offer(const pc::VgaPicture& picture) {
  // The guest only leaves its latest picture here; it makes no SDL call, so nothing the
  // display does (a slow present, a busy X server) can hold up the guest or its sound.
  {
    std::lock_guard lock(shared_.mutex);
    shared_.picture.assign_for_display(picture);
    ++shared_.sequence;
  }
  signal_.raise();
}

void SdlWindow::show(WindowGuest& guest) {
  SharedPicture& shared = shared_;
  GuestSignal& signal = signal_;
  // A lost display stops the run as a closed window does, so everything the run writes
  // is finished as after any stop.
  struct LostDisplay {
    WindowGuest* guest;
    std::atomic<bool> lost{false};
  } lost_display{&guest};
  watch_display_loss(
      window_,
      [](void* context) {
        auto* l = static_cast<LostDisplay*>(context);
        l->lost.store(true);
        l->guest->request_stop();
      },
      &lost_display);

  std::uint64_t seen = 0;
  bool leave = false;
  bool ended_shown = false;
  Redraw pending;  // what the next display frame has to show

  auto handle = [&](const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        if (guest.state() == GuestState::running)
          guest.request_stop();  // the window closes once the guest has stopped
        else
          leave = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED ||
            e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
          pending.window = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        const SDL_Scancode sc = e.key.keysym.scancode;
        const bool alt = e.key.keysym.mod & KMOD_ALT;
        if (sc == SDL_SCANCODE_F11 || (alt && sc == SDL_SCANCODE_RETURN)) {
          if (down && !e.key.repeat) {
            toggle_fullscreen();
            pending.window = true;
          }
          break;
        }
        if (sc == SDL_SCANCODE_F12) {
          if (down && !e.key.repeat) screenshot();
          break;
        }
        if (guest.state() != GuestState::running) {
          if (down) leave = true;
          break;
        }
        const std::uint16_t code = set1_scancode(sc);
        if (!code) break;
        // Held keys repeat their make code, as the keyboard's typematic does.
        if (code & e0_prefix) guest.post_key(0xE0);
        const auto make = static_cast<std::uint8_t>(code & 0xFF);
        guest.post_key(down ? make : static_cast<std::uint8_t>(make | break_bit));
        break;
      }
      default:
        break;
    }
  };

  // The window shows the guest's latest picture on the display's frames, at most one a
  // frame, so 70 Hz pictures on a 60 Hz display lose one now and then, whole. Where the
  // display's connection can be waited on, the window sleeps on it and on the guest's
  // signal: it wakes for input at once, for a picture when there is one (waiting on for
  // its frame if it came early), and otherwise only a few times a second. Elsewhere it
  // sleeps in SDL's event queue and looks at every display frame.
  const auto frame = std::chrono::nanoseconds(1'000'000'000 / stats_.refresh_hz);
  constexpr auto idle_wait = std::chrono::milliseconds(100);  // Ctrl-C on the last screen
  const int connection = display_connection(window_);
  const bool sleep_on_connection = connection >= 0 && signal.fd() >= 0;
  auto next_frame = Clock::now();
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
    // Started in full screen: back from it, the window takes a size of its own.
    const int scale = options_.scale > 0 ? options_.scale : 2;
    windowed_ = {static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                 base_width * scale, base_height * scale};
    make_sure_full_screen_took();
  }
  adopt_real_size();
  pending.window = true;
  while (!leave) {
    SDL_Event e;
    bool handled = false;
    if (sleep_on_connection) {
      SDL_PumpEvents();
      while (!leave && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handle(e);
        handled = true;
      }
    } else {
      const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(next_frame - Clock::now()).count();
      if (wait_ms > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms)) : SDL_PollEvent(&e)) {
        // The rest of what that wait took in from the display, without asking it again.
        do handle(e);
        while (!leave && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0);
      }
    }
    if (leave) break;
    if (lost_display.lost.load()) {
      if (guest.state() != GuestState::running) break;
      // Nothing more to show; the guest is winding down.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    {
      std::lock_guard lock(shared.mutex);
      if (shared.sequence != seen) {
        stats_.pictures += shared.sequence - seen;
        seen = shared.sequence;
        // The guest gets the buffers shown before to fill next: no copy, no allocation.
        std::swap(shown_, shared.picture);
        pending.picture = true;
      }
    }
    const auto now = Clock::now();
    bool presented = false;
    if (now >= next_frame) {
      if (pending.any() && shown_.width != 0) {
        presenter_->present(shown_.view(), pending);
        ++stats_.presents;
        pending = {};
        presented = true;
      }
      // Frames follow the display's rate, catching up no more than one: at most one
      // present a refresh whether or not the present waits for the vertical sync (a
      // renderer may say it does and not). Where it does wait, each present lands on
      // the next sync after its frame, one a refresh.
      next_frame = std::max(next_frame + frame, now);
    }
    // Stopped from outside (Ctrl-C, a time limit, the window): nothing to wait for. A
    // Ctrl-C while the last screen waits ends the wait too.
    const GuestState state = guest.state();
    if (state == GuestState::over) {
      leave = true;
    } else if (state == GuestState::last_screen && !ended_shown) {
      set_title("ended: press a key or close the window");
      ended_shown = true;
    }
    // Handling input, or presenting, may have read the display's news already: look
    // again before sleeping on it.
    if (!sleep_on_connection || leave || handled || presented) continue;
    const auto wait = pending.any() ? std::chrono::duration_cast<std::chrono::milliseconds>(next_frame - Clock::now()) +
                                          std::chrono::milliseconds(1)
                                    : idle_wait;
#if defined(__linux__)
    pollfd fds[2] = {{connection, POLLIN, 0}, {signal.fd(), POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) > 0 && (fds[1].revents & POLLIN))
      signal.clear();
#endif
  }
  stop_watching_display_loss();
  if (lost_display.lost.load()) {
    display_lost_ = true;
    std::cerr << options_.program_name << ": the connection to the display was lost; stopping as if the window "
                 "had been closed\n";
  }
}

// Software rasterisers: SDL's own, and Mesa's (llvmpipe, softpipe, swrast), which GL
// reports like any other renderer. The text names the one found, empty for a GPU.
std::string software_rasteriser(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return {};
  if (std::strcmp(info.name, "software") == 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) return "SDL's software renderer";
  if (std::strncmp(info.name, "opengl", 6) != 0) return {};
  // The renderer has just made its context current on this thread.
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned gl_renderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(gl_renderer) : nullptr;
  if (!name) return {};
  const std::string gl = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (gl.find(soft) != std::string::npos) return gl;
  return {};
}

// The video driver the display in the environment asks for: SDL would otherwise try
// each in turn, and with a display that cannot be opened end on one that draws nowhere,
// after the other libraries have had their say on stderr.
const char* video_driver_for_environment() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const bool has_x = x && *x, has_wayland = w && *w;
  if (has_x && !has_wayland) return "x11";
  if (has_wayland && !has_x) return "wayland";
  return nullptr;
}

// Drivers whose windows nobody sees.
bool draws_nowhere(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                    std::strcmp(driver, "evdev") == 0);
}

std::string display_name() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return std::string(name) + "=" + v;
  return "no display";
}

}  // namespace

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string& error) {
  if (!sdl::load(error)) return nullptr;
  // A window surface is the X server's shared memory, not (as SDL would otherwise make
  // it) a texture of a GL renderer of SDL's own: the surface output exists to keep GL
  // out. SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // SDL_VIDEODRIVER in the environment still decides.
  if (const char* driver = video_driver_for_environment())
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = display_name() + " cannot be opened: " + SDL_GetError();
    return nullptr;
  }
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (draws_nowhere(SDL_GetCurrentVideoDriver()) && !(asked && *asked)) {
    error = display_name() + " cannot be opened; SDL offers only its " + SDL_GetCurrentVideoDriver() +
            " driver, whose window nobody would see";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  int scale = options.scale;
  if (scale <= 0) {
    SDL_DisplayMode desktop;
    scale = 2;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
      scale = std::max(1, std::min(desktop.w * 9 / 10 / base_width, desktop.h * 9 / 10 / base_height));
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow(options.program_name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        base_width * scale, base_height * scale, flags);
  if (!window) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  auto fail = [&](const std::string& why) -> std::unique_ptr<Window> {
    error = why;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  };

  WindowStats stats;
  std::unique_ptr<Presenter> presenter;
  std::string surface_because = "asked for";
  if (options.output != VideoOutput::surface) {
    // Presenting on the display's vertical sync shows each picture whole: 70 Hz pictures
    // on a 60 Hz display drop one now and then, but never tear.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Without a GPU renderer, ask the software one for vsync too, where the video driver
    // can give it; only then settle for presenting without it.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer && options.output == VideoOutput::renderer) return fail(SDL_GetError());
    if (renderer) {
      const std::string software = software_rasteriser(renderer);
      if (options.output == VideoOutput::automatic && !software.empty()) {
        // It would rasterise on the processor, through a texture, a render target and a
        // smooth fit: several times what drawing the surface directly costs, and no
        // vertical sync to gain from it either.
        SDL_DestroyRenderer(renderer);
        surface_because = "the renderer is " + software;
      } else {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        stats.output = std::string("renderer (") + info.name + (software.empty() ? "" : ", " + software) + ")";
        stats.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        presenter = std::make_unique<RendererPresenter>(renderer);
      }
    } else {
      surface_because = std::string("no renderer: ") + SDL_GetError();
    }
  }
  if (!presenter) {
    if (!SDL_GetWindowSurface(window)) return fail(SDL_GetError());
    stats.output = "surface (" + surface_because + ")";
    presenter = std::make_unique<SurfacePresenter>(window);
  }
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  stats.refresh_hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                         ? mode.refresh_rate
                         : default_refresh_hz;
  return std::make_unique<SdlWindow>(options, window, std::move(presenter), std::move(stats));
}

std::uint16_t set1_scancode(int sdl_scancode) {
  // The PC/XT keyboard's codes, by key position.
  switch (static_cast<SDL_Scancode>(sdl_scancode)) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_1: return 0x02;
    case SDL_SCANCODE_2: return 0x03;
    case SDL_SCANCODE_3: return 0x04;
    case SDL_SCANCODE_4: return 0x05;
    case SDL_SCANCODE_5: return 0x06;
    case SDL_SCANCODE_6: return 0x07;
    case SDL_SCANCODE_7: return 0x08;
    case SDL_SCANCODE_8: return 0x09;
    case SDL_SCANCODE_9: return 0x0A;
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_Q: return 0x10;
    case SDL_SCANCODE_W: return 0x11;
    case SDL_SCANCODE_E: return 0x12;
    case SDL_SCANCODE_R: return 0x13;
    case SDL_SCANCODE_T: return 0x14;
    case SDL_SCANCODE_Y: return 0x15;
    case SDL_SCANCODE_U: return 0x16;
    case SDL_SCANCODE_I: return 0x17;
    case SDL_SCANCODE_O: return 0x18;
    case SDL_SCANCODE_P: return 0x19;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_A: return 0x1E;
    case SDL_SCANCODE_S: return 0x1F;
    case SDL_SCANCODE_D: return 0x20;
    case SDL_SCANCODE_F: return 0x21;
    case SDL_SCANCODE_G: return 0x22;
    case SDL_SCANCODE_H: return 0x23;
    case SDL_SCANCODE_J: return 0x24;
    case SDL_SCANCODE_K: return 0x25;
    case SDL_SCANCODE_L: return 0x26;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_Z: return 0x2C;
    case SDL_SCANCODE_X: return 0x2D;
    case SDL_SCANCODE_C: return 0x2E;
    case SDL_SCANCODE_V: return 0x2F;
    case SDL_SCANCODE_B: return 0x30;
    case SDL_SCANCODE_N: return 0x31;
    case SDL_SCANCODE_M: return 0x32;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F1: return 0x3B;
    case SDL_SCANCODE_F2: return 0x3C;
    case SDL_SCANCODE_F3: return 0x3D;
    case SDL_SCANCODE_F4: return 0x3E;
    case SDL_SCANCODE_F5: return 0x3F;
    case SDL_SCANCODE_F6: return 0x40;
    case SDL_SCANCODE_F7: return 0x41;
    case SDL_SCANCODE_F8: return 0x42;
    case SDL_SCANCODE_F9: return 0x43;
    case SDL_SCANCODE_F10: return 0x44;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_KP_ENTER: return e0_prefix | 0x1C;
    case SDL_SCANCODE_RCTRL: return e0_prefix | 0x1D;
    case SDL_SCANCODE_KP_DIVIDE: return e0_prefix | 0x35;
    case SDL_SCANCODE_RALT: return e0_prefix | 0x38;
    case SDL_SCANCODE_HOME: return e0_prefix | 0x47;
    case SDL_SCANCODE_UP: return e0_prefix | 0x48;
    case SDL_SCANCODE_PAGEUP: return e0_prefix | 0x49;
    case SDL_SCANCODE_LEFT: return e0_prefix | 0x4B;
    case SDL_SCANCODE_RIGHT: return e0_prefix | 0x4D;
    case SDL_SCANCODE_END: return e0_prefix | 0x4F;
    case SDL_SCANCODE_DOWN: return e0_prefix | 0x50;
    case SDL_SCANCODE_PAGEDOWN: return e0_prefix | 0x51;
    case SDL_SCANCODE_INSERT: return e0_prefix | 0x52;
    case SDL_SCANCODE_DELETE: return e0_prefix | 0x53;
    default: return 0;
  }
}

}  // namespace host

#else  // built without SDL: every run is headless

namespace host {

std::unique_ptr<Window> Window::open(const WindowOptions&, std::string& error) {
  error = "this build has no window (configured with MOLK_WITH_SDL=OFF)";
  return nullptr;
}

std::uint16_t set1_scancode(int) { return 0; }

}  // namespace host

#endif
