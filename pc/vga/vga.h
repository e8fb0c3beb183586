// The VGA as the programs see it: BIOS modes 13h, 3 and 0, video memory at A000 and
// B800, the DAC, CRTC and attribute controller, input status 1 on the beam clock.
// The beam runs from power-on; each frame is 449 lines, lines 0-399 displayed,
// vertical retrace on lines 412 and 413.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/clock.h"
#include "pc/port_bus.h"

namespace pc {

// One finished picture as the monitor shows it.
struct VgaPicture {
  std::uint32_t width = 0;   // 320 (mode 13h), 720 (mode 3) or 360 (mode 0)
  std::uint32_t height = 0;  // 200 or 400
  bool indexed = false;      // mode 13h: `pixels` are DAC indices and `palette` applies
  std::span<const std::uint8_t> pixels;   // indexed: width x height; else RGB, 3 per pixel
  std::span<const std::uint8_t> palette;  // 256 x RGB, 8-bit per component
};

class VgaPictureSink {
 public:
  virtual ~VgaPictureSink() = default;
  // Called at the start of each vertical retrace with the frame just scanned.
  virtual void picture(TimePs at_ps, const VgaPicture& picture) = 0;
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

  explicit Vga(Clock& clock);

  void power_on();  // text mode 3, as the BIOS leaves it
  void set_mode(std::uint8_t mode);
  void set_cursor_shape(std::uint16_t cx);
  std::uint8_t mode() const { return mode_; }

  // Video memory, brought up to the beam first so a write lands in the right frame.
  std::span<std::uint8_t> graphics_memory();  // A000:0000, 64 KB
  std::span<std::uint8_t> text_memory();      // B800:0000, 32 KB

  void set_picture_sink(VgaPictureSink* sink) { sink_ = sink; }
  void on_event();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;

  // Register state, for tests and the front end.
  std::uint8_t crtc(std::uint8_t index) const { return crtc_[index % crtc_.size()]; }
  std::uint8_t attribute(std::uint8_t index) const { return attribute_[index % attribute_.size()]; }
  std::array<std::uint8_t, 3> dac_entry(std::uint8_t index) const {
    return {dac_[index * 3u], dac_[index * 3u + 1], dac_[index * 3u + 2]};
  }
  std::uint64_t frames_scanned() const { return frames_scanned_; }

 private:
  int beam_line(TimePs t) const { return static_cast<int>((t % frame_ps) / line_ps); }
  void schedule_next_event();
  void emit_picture(TimePs at_ps);

  Clock& clock_;
  VgaPictureSink* sink_ = nullptr;
  std::uint8_t mode_ = 3;
  std::vector<std::uint8_t> graphics_;  // 64 KB
  std::vector<std::uint8_t> text_;      // 32 KB
  std::array<std::uint8_t, 768> dac_{};
  std::array<std::uint8_t, 0x19> crtc_{};
  std::array<std::uint8_t, 0x15> attribute_{};
  std::uint8_t crtc_index_ = 0;
  std::uint8_t attribute_index_ = 0;
  bool attribute_flip_flop_data_ = false;
  std::uint8_t dac_write_index_ = 0;
  std::uint8_t dac_read_index_ = 0;
  std::uint8_t dac_component_ = 0;
  bool dac_reading_ = false;
  std::uint16_t cursor_shape_ = 0x0607;
  std::uint64_t frames_scanned_ = 0;
  std::vector<std::uint8_t> picture_;
  std::array<std::uint8_t, 768> palette8_{};
};

}  // namespace pc
