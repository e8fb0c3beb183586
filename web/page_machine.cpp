// The emulated PC as the web page runs it: one machine at a time, started from the
// page's script, in one of two ways.
//
// Fast: the whole run headless and deterministic, as the native `--headless`, reporting
// the figures a native run's trace and WAV give, so the two builds can be compared.
//
// Realtime: the same fast machine, its virtual time held to the wall clock from the
// browser's animation frames. The program is C++ that polls the machine from deep inside
// its own call stack, so it cannot return to the browser between frames; Asyncify unwinds
// and rewinds that stack at each wait instead. Pacing at the display's retraces keeps the
// run exactly the fast run's, only spread out in time.
#include <emscripten.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "adscroll/adscroll.h"
#include "host/exit_codes.h"
#include "host/live_resampler.h"
#include "host/mailbox.h"
#include "host/pacer.h"
#include "host/picture.h"
#include "intro/main/main.h"
#include "pc/machine.h"

// The page's side, in page.js: each call hands over a view of the heap that is only
// valid during the call.
EM_JS(void, page_show_picture, (const std::uint8_t* rgba, int width, int height),
      { Module.showPicture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, page_play_sound, (const float* interleaved, int frames),
      { Module.playSound(HEAPF32.subarray(interleaved >> 2, (interleaved >> 2) + frames * 2)); });
EM_JS(double, page_sound_queued_ms, (), { return Module.soundQueuedMs(); });
EM_JS(double, page_sound_rate, (), { return Module.soundRate(); });
EM_JS(void, page_write_stdout, (const std::uint8_t* bytes, int length),
      { Module.writeStdout(HEAPU8.slice(bytes, bytes + length)); });
EM_JS(void, page_report, (const char* line), { Module.report(UTF8ToString(line)); });
EM_JS(void, page_virtual_time, (double ms), { Module.virtualMs = ms; });
#ifdef MOLK_PAGE_FAST_ONLY
// The fast mode's module runs only fast, which never waits.
static void page_next_animation_frame() {}
#else
// Resolves at the next animation frame, or at once when the page stops the run.
EM_ASYNC_JS(void, page_next_animation_frame, (), { await Module.nextFrame(); });
#endif

namespace {

constexpr int program_adscroll = 1;
// The configuration the installed launcher gives: port 240h, DMA 3, IRQ 5.
constexpr const char* ultrasnd = "ULTRASND=240,3,3,5,5";

// Set by a stop from the page: from then on nothing waits, so the run reaches its next
// safe point at once even in a hidden tab, which gets no animation frames.
bool stop_asked = false;

// Holds the machine's virtual time to the wall clock: whenever the machine gets ahead, it
// waits for the browser's next animation frame. Both the pictures and the sound call it,
// since a program may run a long while without a picture (loading, a blanked display)
// and the sound made then must not pile up ahead of the clock.
class WallClockPacer {
 public:
  void start() { start_ms_ = emscripten_get_now(); }
  // `at_ps` is a moment the machine has reached. The times come from the pictures and
  // from the sound's blocks, whose times trail the pictures'; a time already passed is
  // not waited for, nor taken for a stall.
  void hold(pc::TimePs at_ps) {
    if (at_ps <= reached_ps_ || stop_asked) return;
    reached_ps_ = at_ps;
    const double virtual_ms = static_cast<double>(at_ps / 1'000'000) / 1'000.0;  // ps to us to ms
    // After a stall (a busy machine, a debugger) the run goes on from where it was
    // instead of racing to catch up.
    constexpr double most_behind_ms = 250;
    if (emscripten_get_now() - start_ms_ - virtual_ms > most_behind_ms) start_ms_ = emscripten_get_now() - virtual_ms;
    if (virtual_ms <= emscripten_get_now() - start_ms_) return;
    page_virtual_time(virtual_ms);
    while (!stop_asked && virtual_ms > emscripten_get_now() - start_ms_) page_next_animation_frame();
  }

 private:
  double start_ms_ = 0;
  pc::TimePs reached_ps_ = 0;
};

// What the program writes to standard output goes to the page as it is written.
class PageStdout final : public pc::OutputSink {
 public:
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override {
    page_write_stdout(bytes.data(), static_cast<int>(bytes.size()));
    return {bytes.size(), 0};
  }
};

// The card's output to the page's AudioWorklet, at the audio context's rate, through the
// desktop's live resampler with its ratio steered by how much sound the worklet holds: the
// wall clock that paces the machine and the sound card's clock never quite agree.
class PageSpeakers final : public pc::AudioSink {
 public:
  explicit PageSpeakers(WallClockPacer& pacer) : pacer_(pacer) {}

  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override {
    // The block is made up to its last frame: that much machine time has passed.
    const auto frames = static_cast<double>(interleaved.size() / 2);
    pacer_.hold(at_ps + static_cast<pc::TimePs>(frames / rate_hz * static_cast<double>(pc::ps_per_second)));
    const double out_rate = page_sound_rate();
    if (out_rate <= 0 || rate_hz <= 0) return;
    if (!resampler_ || rate_hz != in_rate_) {
      in_rate_ = rate_hz;
      resampler_.emplace(out_rate / rate_hz);
    }
    // 80 ms held is the aim: enough for a few late animation frames on a busy machine.
    // The page shows each picture that much later, so it stays with its sound.
    constexpr double target_ms = 80;
    const double error = (target_ms - page_sound_queued_ms()) / target_ms;
    const double steer = 1.0 + std::clamp(error, -1.0, 1.0) * 0.005;
    out_.clear();
    resampler_->process(interleaved, out_rate / rate_hz * steer, false, out_);
    for (const std::int16_t sample : out_) samples_.push_back(static_cast<float>(sample) / 32768.0f);
    // Handed over some 16 ms (a display frame) at a time: each hand-over is a message to the audio thread,
    // and the card's blocks come every few milliseconds.
    constexpr double post_every_s = 0.016;
    if (static_cast<double>(samples_.size() / 2) < post_every_s * out_rate) return;
    page_play_sound(samples_.data(), static_cast<int>(samples_.size() / 2));
    samples_.clear();
  }

 private:
  WallClockPacer& pacer_;
  std::optional<host::LiveResampler> resampler_;
  double in_rate_ = 0;
  std::vector<std::int16_t> out_;
  std::vector<float> samples_;
};

// The CRC-32 of everything the card put out, as the data chunk of a native --wav holds
// it when the card runs at 44100 Hz (14 voices or fewer, as the song does).
class SoundCrc final : public pc::AudioSink {
 public:
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double rate_hz) override {
    if (rate_hz != 44100.0) other_rate = true;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(interleaved.data()),
                static_cast<uInt>(interleaved.size() * sizeof(std::int16_t)));
  }
  uLong crc = crc32(0, nullptr, 0);
  bool other_rate = false;
};

// Every retrace's picture: counted and CRC'd as the trace does; in realtime also shown and
// used to hold the machine to the wall clock. Only the last picture's CRC is reported, so
// in realtime, where the main thread's time is the page's, only that one is computed.
class PagePictures final : public pc::VgaPictureSink {
 public:
  PagePictures(bool realtime, WallClockPacer& pacer) : realtime_(realtime), pacer_(pacer) {
    fanout_.add_new_picture_handler([this](pc::TimePs, std::uint64_t, const pc::VgaPicture& p) {
      if (realtime_)
        last_rgb_.assign(p.rgb.begin(), p.rgb.end());
      else
        last_crc_ = host::picture_crc(p);
    });
  }

  void picture(pc::TimePs at_ps, std::uint64_t frame, const pc::VgaPicture& p) override {
    const std::uint64_t shown_before = fanout_.pictures_shown();
    fanout_.picture(at_ps, frame, p);
    if (!realtime_) return;
    // The page keeps showing the last picture; only a new one goes to it.
    if (fanout_.pictures_shown() != shown_before) show(p);
    pacer_.hold(at_ps);
  }

  // To the page's canvas, which draws the latest at its next animation frame.
  void show(const pc::VgaPicture& p) {
    const std::size_t pixels = std::size_t{p.width} * p.height;
    rgba_.resize(pixels);
    if (p.indexed) {
      // One palette for the whole picture: a word per colour, then a word per pixel.
      std::array<std::uint32_t, 256> colours{};
      for (std::size_t c = 0; c < colours.size(); ++c)
        colours[c] = rgba_word(p.palette[c * 3], p.palette[c * 3 + 1], p.palette[c * 3 + 2]);
      for (std::size_t i = 0; i < pixels; ++i) rgba_[i] = colours[p.pixels[i]];
    } else {
      for (std::size_t i = 0; i < pixels; ++i) rgba_[i] = rgba_word(p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]);
    }
    page_show_picture(reinterpret_cast<const std::uint8_t*>(rgba_.data()), static_cast<int>(p.width),
                      static_cast<int>(p.height));
  }

  std::uint64_t pictures_shown() const { return fanout_.pictures_shown(); }
  std::uint32_t last_crc() const {
    if (!realtime_) return last_crc_;
    pc::VgaPicture last;
    last.rgb = last_rgb_;
    return host::picture_crc(last);
  }

 private:
  // R, G, B, A in memory order on little-endian WebAssembly, as ImageData holds them.
  static std::uint32_t rgba_word(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | std::uint32_t{b} << 16 | std::uint32_t{g} << 8 | r;
  }

  bool realtime_;
  host::PictureFanout fanout_;
  WallClockPacer& pacer_;
  std::vector<std::uint32_t> rgba_;
  std::uint32_t last_crc_ = 0;
  std::vector<std::uint8_t> last_rgb_;
};

// The keys and the stop request from the page, handed to the running machine at its safe
// points through its host link.
host::Mailbox* running = nullptr;

}  // namespace

extern "C" {

// Runs `program` (0 intro, 1 adscroll) to its end; `with_card` puts a card at 240h and
// ULTRASND in the environment. Returns the exit code the native build would give.
EMSCRIPTEN_KEEPALIVE int molk_run(int program, int realtime, int with_card) {
  if (running) return host::exit_host_error;
#ifdef MOLK_PAGE_FAST_ONLY
  if (realtime) return host::exit_host_error;
#endif
  host::Mailbox mailbox;
  host::Pacer keys_and_stop(mailbox, nullptr);
  pc::MachineConfig config;
  config.host = &keys_and_stop;
  config.current_dir = "/molk20";
  config.gus_port = with_card ? std::optional<std::uint16_t>{0x240} : std::nullopt;
  if (with_card) config.environment.emplace_back(ultrasnd);
  config.program_path = program == program_adscroll ? "C:\\MOLK20\\ADSCROLL.EXE" : "C:\\MOLK20\\INTRO.EXE";
  PageStdout out;
  config.standard_output = &out;
  // In realtime the card's sound must reach the page as it is made, also while the
  // program writes no register (the advert never does): held back, it would all come at
  // the end, and with it the pacing for the whole run again.
  if (realtime) config.audio_flush_interval_ps = host::realtime_audio_flush_ps;

  pc::Machine machine(std::move(config));
  if (!machine.booted()) return host::exit_host_error;
  WallClockPacer pacer;
  PagePictures pictures(realtime != 0, pacer);
  machine.vga().set_picture_sink(&pictures);
  SoundCrc sound_crc;
  PageSpeakers speakers(pacer);
  machine.add_audio_sink(realtime ? static_cast<pc::AudioSink*>(&speakers) : &sound_crc);

  mailbox.attach(machine);
  running = &mailbox;
  stop_asked = false;
  pacer.start();
  const pc::RunResult result = machine.run(program == program_adscroll ? pc::Program{&adscroll::adscroll_main}
                                                                       : pc::Program{&intro::intro_main});
  running = nullptr;
  machine.vga().set_picture_sink(nullptr);
  // The screen the program leaves behind (the closing text, in text mode) stays up, as
  // it would on the monitor once DOS has the machine back.
  pictures.show(machine.vga().render_now());

  char line[96];
  std::snprintf(line, sizeof line, "frames %llu last-crc %08X",
                static_cast<unsigned long long>(pictures.pictures_shown()), pictures.last_crc());
  page_report(line);
  if (!realtime && with_card) {
    std::snprintf(line, sizeof line, sound_crc.other_rate ? "audio-crc32 %08lX (not at 44100 Hz)" : "audio-crc32 %08lX",
                  sound_crc.crc);
    page_report(line);
  }
  return host::exit_code_of(result);
}

// A set-1 scan code byte from the page's keyboard, for the machine's keyboard controller.
EMSCRIPTEN_KEEPALIVE void molk_key(int scancode) {
  if (running) running->post_key(static_cast<std::uint8_t>(scancode));
}

// Ends the run at its next safe point, as closing the window does.
EMSCRIPTEN_KEEPALIVE void molk_stop() {
  if (!running) return;
  stop_asked = true;
  running->request_stop();
}

}  // extern "C"
