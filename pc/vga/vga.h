// The VGA as the programs see it: BIOS modes 13h, 3 and 0, video memory at A000 and
// B800, the DAC, CRTC and attribute controller, input status 1 on the beam clock.
// The beam runs from power-on; each frame is 449 lines of 31.777 us, lines 0-399
// displayed, vertical retrace on lines 412 and 413.
//
// The picture is drawn lazily, line by line, up to the beam: before any write that
// changes what the display shows (registers, the DAC, video memory handed out), the
// lines already scanned are drawn with the old state, so a write made during the
// visible lines shows from the next line on. The start address is latched at the start
// of the retrace, the pixel panning at its end, the preset row scan at line 0, exactly
// as the CRTC and attribute controller take them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/clock.h"
#include "pc/port_bus.h"
#include "pc/vga/bios_modes.h"
#include "pc/vga/dac.h"
#include "pc/vga/registers.h"
#include "pc/vga/renderer.h"
#include "pc/zeroed_bytes.h"

namespace pc {

// One finished picture as the monitor shows it.
struct VgaPicture {
  std::uint32_t width = 0;   // 320 (mode 13h), 720 (mode 3) or 360 (mode 0)
  std::uint32_t height = 0;  // 200 or 400
  // Mode 13h with one palette for the whole frame: `pixels` are DAC indices (width x
  // height) and `palette` is 256 x RGB. Otherwise `pixels` is the same as `rgb`.
  bool indexed = false;
  std::span<const std::uint8_t> pixels;
  std::span<const std::uint8_t> palette;
  std::span<const std::uint8_t> rgb;  // always: width x height x 3, 8 bits a component
};

class VgaPictureSink {
 public:
  virtual ~VgaPictureSink() = default;
  // Called at the start of each vertical retrace with the frame just scanned; `frame`
  // counts retraces from power-on (0 for the first).
  virtual void picture(TimePs at_ps, std::uint64_t frame, const VgaPicture& picture) = 0;
};

class Vga final : public PortDevice {
 public:
  static constexpr std::uint16_t first_port = 0x3C0;
  static constexpr std::uint16_t last_port = 0x3DF;
  static constexpr std::uint16_t input_status_port = 0x3DA;
  static constexpr int lines_per_frame = 449;
  static constexpr int visible_lines = 400;
  static constexpr int retrace_first_line = 412;
  static constexpr int retrace_end_line = 414;
  // 25.175 MHz dot clock, 800 dots a line.
  static constexpr TimePs line_ps = 31'777'557;
  static constexpr TimePs frame_ps = line_ps * lines_per_frame;
  // Of a line's 100 character clocks the last 20 are blanked.
  static constexpr TimePs line_display_ps = line_ps * 80 / 100;
  // The cursor is on for 8 frames and off for 8; blinking characters for 16 and 16.
  static constexpr std::uint64_t cursor_blink_frames = 8;
  static constexpr std::uint64_t character_blink_frames = 16;
  static constexpr std::size_t graphics_bytes = 64 * 1024;
  static constexpr std::size_t text_bytes = 32 * 1024;

  explicit Vga(Clock& clock);

  // Where the beam starts its next scan line after `now_ps`: lines are line_ps apart
  // from power-on, frames a whole number of lines.
  static constexpr TimePs next_line_start_ps(TimePs now_ps) { return (now_ps / line_ps + 1) * line_ps; }

  void power_on();  // text mode 3, as the BIOS leaves it
  // The BIOS's part of a mode set; false (and nothing changed) for a mode it lacks.
  bool set_mode(std::uint8_t mode, bool clear_memory = true);
  std::uint8_t mode() const { return mode_.number; }
  bool text_mode() const { return mode_.kind == vga::ModeKind::text; }
  std::uint32_t text_columns() const { return mode_.columns; }

  // Video memory, with the picture brought up to the beam first so that what is
  // written now shows from the next line.
  std::span<std::uint8_t> graphics_memory();  // A000:0000, 64 KB
  std::span<std::uint8_t> text_memory();      // B800:0000, 32 KB

  // Draws the lines the beam starts up to `t_ps`, which may lie a little ahead of now
  // when nothing can change the display before it: a bus write that ends after a line
  // starts has not landed when the beam reads that line.
  void scan_until(TimePs t_ps) { catch_up(t_ps); }

  // Register writes the BIOS makes without bus cycles of its own.
  void write_crtc(std::uint8_t index, std::uint8_t value);

  void set_picture_sink(VgaPictureSink* sink) { sink_ = sink; }
  // Whether anyone looks at the pictures; nobody does in a plain headless run.
  bool watched() const { return sink_ != nullptr || rendering_forced_; }
  void on_event();

  // The whole picture as the registers and memory stand now, ignoring the beam: the
  // last screen once a program has ended.
  VgaPicture render_now();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;

  // Register state, for tests and the BIOS.
  std::uint8_t crtc(std::uint8_t index) const { return crtc_[index % crtc_.size()]; }
  std::uint8_t attribute(std::uint8_t index) const { return attribute_[index % attribute_.size()]; }
  std::uint8_t misc_output() const { return misc_output_; }
  std::uint8_t sequencer(std::uint8_t index) const { return sequencer_[index % sequencer_.size()]; }
  std::array<std::uint8_t, 3> dac_entry(std::uint8_t index) const { return dac_.entry(index); }
  std::uint64_t frames_scanned() const { return frames_scanned_; }

 private:
  enum class BeamEvent : std::uint8_t { retrace_start, retrace_end };

  std::uint32_t programmed_start() const;
  std::uint8_t programmed_panning() const { return attribute_[vga::attribute::horizontal_panning]; }
  void schedule(std::uint64_t frame, BeamEvent event);
  // Draws the lines of the current frame that the beam has passed.
  void catch_up() { catch_up(clock_.now_ps()); }
  void catch_up(TimePs now_ps);
  void render_lines(int from, int to);
  vga::Scanout scanout() const;
  void emit_picture(TimePs at_ps);
  VgaPicture picture() const;

  Clock& clock_;
  VgaPictureSink* sink_ = nullptr;
  bool rendering_forced_ = false;  // render_now draws even with no sink
  vga::ModeTable mode_{};
  // Video memory and the picture buffers start out zero without being written (see
  // ZeroedBytes): a plain headless run never draws a picture, and most of the largest
  // buffer, a text-mode picture, is never touched.
  ZeroedBytes graphics_;
  ZeroedBytes text_;
  bool graphics_handed_out_ = false;  // graphics_ may hold more than zeros

  // Registers as programmed.
  std::array<std::uint8_t, vga::crtc::count> crtc_{};
  std::array<std::uint8_t, vga::attribute::count> attribute_{};
  std::array<std::uint8_t, 5> sequencer_{};
  std::array<std::uint8_t, 9> graphics_controller_{};
  std::uint8_t misc_output_ = 0;
  std::uint8_t crtc_index_ = 0;
  std::uint8_t sequencer_index_ = 0;
  std::uint8_t graphics_index_ = 0;
  std::uint8_t attribute_index_ = 0;
  bool attribute_pas_ = true;
  bool attribute_expects_data_ = false;
  vga::Dac dac_;

  // What the display took at its latch points.
  std::uint32_t latched_start_ = 0;
  std::uint8_t latched_panning_ = 0;
  std::uint8_t latched_preset_row_ = 0;
  std::uint8_t latched_byte_pan_ = 0;

  // The frame being drawn and how far.
  std::uint64_t render_frame_ = 0;
  int next_line_ = 0;
  std::uint64_t frames_scanned_ = 0;
  std::uint64_t event_frame_ = 0;
  BeamEvent event_ = BeamEvent::retrace_start;

  // A frame is drawn again only when something it depends on may have changed since
  // the last one: a waiting program costs next to nothing. The buffers then still hold
  // the previous frame, which is what the display would show.
  void mark_changed();
  bool changed_ = true;
  bool reuse_frame_ = false;
  bool drawn_cursor_phase_ = true;
  bool drawn_blink_phase_ = true;

  ZeroedBytes rgb_;      // width x height x 3
  ZeroedBytes indices_;  // mode 13h
  bool picture_drawn_ = false;  // rgb_ and indices_ may hold more than zeros
  std::array<std::uint8_t, 768> frame_palette_{};
  bool single_palette_ = true;  // no colour change during the frame's visible lines
};

}  // namespace pc
