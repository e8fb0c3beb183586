#include "pc/vga/vga.h"

#include <algorithm>

namespace pc {

Vga::Vga(Clock& clock) : clock_(clock), graphics_(64 * 1024, 0), text_(32 * 1024, 0) {}

void Vga::power_on() {
  set_mode(3);
  schedule_next_event();
}

void Vga::set_mode(std::uint8_t mode) {
  mode_ = mode;
  if (mode == 0x13) {
    std::fill(graphics_.begin(), graphics_.end(), std::uint8_t{0});
  } else {
    for (std::size_t i = 0; i < text_.size(); i += 2) {
      text_[i] = 0x20;
      text_[i + 1] = 0x07;
    }
  }
  crtc_.fill(0);
  crtc_[0x13] = mode == 0 ? 0x14 : 0x28;
  attribute_.fill(0);
  attribute_[0x13] = mode == 0x13 ? 0x00 : 0x08;
}

void Vga::set_cursor_shape(std::uint16_t cx) { cursor_shape_ = cx; }

std::span<std::uint8_t> Vga::graphics_memory() { return graphics_; }
std::span<std::uint8_t> Vga::text_memory() { return text_; }

void Vga::schedule_next_event() {
  const TimePs now = clock_.now_ps();
  const TimePs frame_start = now - now % frame_ps;
  const TimePs retrace_start = frame_start + retrace_first_line * line_ps;
  const TimePs retrace_end = frame_start + retrace_end_line * line_ps;
  TimePs next = retrace_start;
  if (now >= retrace_start) next = retrace_end;
  if (now >= retrace_end) next = retrace_start + frame_ps;
  clock_.schedule(EventSource::vga, next);
}

void Vga::on_event() {
  const TimePs now = clock_.now_ps();
  if (beam_line(now) == retrace_first_line) {
    ++frames_scanned_;
    emit_picture(now);
  }
  schedule_next_event();
}

void Vga::emit_picture(TimePs at_ps) {
  if (!sink_) return;
  for (std::size_t i = 0; i < dac_.size(); ++i)
    palette8_[i] = static_cast<std::uint8_t>((dac_[i] * 255 + 31) / 63);
  VgaPicture pic;
  if (mode_ == 0x13) {
    pic.width = 320;
    pic.height = 200;
    pic.indexed = true;
    pic.pixels = std::span<const std::uint8_t>(graphics_).first(64000);
    pic.palette = palette8_;
  } else {
    // Text rendering arrives with the full model; until then a blank raster.
    pic.width = mode_ == 0 ? 360 : 720;
    pic.height = 400;
    picture_.assign(static_cast<std::size_t>(pic.width) * pic.height * 3, 0);
    pic.pixels = picture_;
  }
  sink_->picture(at_ps, pic);
}

std::uint8_t Vga::read8(std::uint16_t port) {
  switch (port) {
    case input_status_port: {
      attribute_flip_flop_data_ = false;
      const TimePs now = clock_.now_ps();
      const int line = beam_line(now);
      const TimePs into_line = now % line_ps;
      const bool retrace = line >= retrace_first_line && line < retrace_end_line;
      const bool blank = line >= visible_lines || into_line >= line_ps * 80 / 100;
      return static_cast<std::uint8_t>((retrace ? 0x08 : 0) | (blank ? 0x01 : 0));
    }
    case 0x3C7:
      return dac_reading_ ? 3 : 0;
    case 0x3C8:
      return dac_write_index_;
    case 0x3C9: {
      const std::uint8_t v = dac_[dac_read_index_ * 3u + dac_component_];
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case 0x3D5:
      return crtc_index_ < crtc_.size() ? crtc_[crtc_index_] : std::uint8_t{0xFF};
    default:
      return 0xFF;
  }
}

void Vga::write8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attribute_flip_flop_data_) {
        attribute_index_ = value;
      } else if ((attribute_index_ & 0x1F) < attribute_.size()) {
        attribute_[attribute_index_ & 0x1F] = value;
      }
      attribute_flip_flop_data_ = !attribute_flip_flop_data_;
      break;
    case 0x3C7:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      break;
    case 0x3C8:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      break;
    case 0x3C9:
      dac_[dac_write_index_ * 3u + dac_component_] = value & 0x3F;
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_write_index_;
      }
      break;
    case 0x3D4:
      crtc_index_ = value;
      break;
    case 0x3D5:
      if (crtc_index_ < crtc_.size()) crtc_[crtc_index_] = value;
      break;
    default:
      break;
  }
}

}  // namespace pc
