// Port decoding of the UltraSound card.
#include "pc/gf1/gus_card.h"

namespace pc {

GusCard::GusCard(Clock& clock, std::uint16_t base_port, const std::vector<AudioSink*>& sinks)
    : clock_(clock), base_(base_port), sinks_(sinks), chip_(this) {
  chip_.set_output_stage(&line_output_);
}

void GusCard::audio(TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) {
  for (AudioSink* sink : sinks_) sink->audio(at_ps, interleaved, rate_hz);
}

void GusCard::flush_output() {
  chip_.catch_up(clock_.now_ps());
  chip_.flush();
}

std::uint8_t GusCard::read8(std::uint16_t port) {
  chip_.catch_up(clock_.now_ps());
  switch (static_cast<std::uint16_t>(port - base_)) {
    case port_status:
      return chip_.status();
    case port_timer_index:
      return 0x00;  // AdLib status: no timer has expired
    case port_voice_select:
      return chip_.voice_select();
    case port_register_select:
      return chip_.register_select();
    case port_data_low:
      return chip_.read_data_low();
    case port_data_high:
      return chip_.read_data_high();
    case port_dram_data:
      return chip_.read_dram();
    default:
      return 0xFF;
  }
}

void GusCard::write8(std::uint16_t port, std::uint8_t value) {
  // Frames not yet rendered depend only on the chip's state, so rendering waits until
  // a write is about to change what they sound like: everything due is then rendered
  // with the state as it was. Selecting a voice or register, storing a DRAM address or
  // a timer value changes no frame, and neither does a DRAM write while no voice can be
  // heard.
  switch (static_cast<std::uint16_t>(port - base_)) {
    case port_register_select:
      chip_.select_register(value);
      break;
    case port_voice_select:
      chip_.select_voice(value);
      break;
    case port_dram_data:
      if (!chip_.silent()) chip_.catch_up(clock_.now_ps());
      chip_.write_dram(value);
      break;
    case port_data_high:
      if (chip_.selected_register_shapes_output()) chip_.catch_up(clock_.now_ps());
      chip_.write_data8(value);
      break;
    case port_data_low:
      if (chip_.selected_register_shapes_output()) chip_.catch_up(clock_.now_ps());
      chip_.write_data_low(value);
      break;
    case port_mix_control:
      chip_.catch_up(clock_.now_ps());
      chip_.write_mix_control(value);
      break;
    case port_timer_index:
      timer_index_ = value;
      break;
    case port_timer_data:
      timer_registers_[timer_index_ & 0x07] = value;
      break;
    default:
      break;
  }
}

void GusCard::write16(std::uint16_t port, std::uint16_t value) {
  if (static_cast<std::uint16_t>(port - base_) == port_data_low) {
    if (chip_.selected_register_shapes_output()) chip_.catch_up(clock_.now_ps());
    chip_.write_data16(value);
    return;
  }
  PortDevice::write16(port, value);
}

}  // namespace pc
