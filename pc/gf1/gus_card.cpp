// Port decoding of the UltraSound card.
#include "pc/gf1/gus_card.h"

namespace pc {

namespace {
constexpr std::uint8_t adlib_status_no_timer_expired = 0x00;
constexpr std::uint8_t timer_index_mask = 0x07;  // the AdLib-compatible block has eight registers
constexpr std::uint8_t open_bus = 0xFF;
}  // namespace

GusCard::GusCard(Clock& clock, std::uint16_t base_port, const std::vector<AudioSink*>& sinks)
    : clock_(clock), base_(base_port), sinks_(sinks), chip_(this) {
  line_output_.set_input_connected(!(mix_control_ & mix_line_out_off));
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
      return adlib_status_no_timer_expired;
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
      return open_bus;
  }
}

void GusCard::write8(std::uint16_t port, std::uint8_t value) {
  // The chip renders what is due before a write changes its sound; it is told when.
  switch (static_cast<std::uint16_t>(port - base_)) {
    case port_register_select:
      chip_.select_register(value);
      break;
    case port_voice_select:
      chip_.select_voice(value);
      break;
    case port_dram_data:
      chip_.write_dram(clock_.now_ps(), value);
      break;
    case port_data_high:
      chip_.write_data_high(clock_.now_ps(), value);
      break;
    case port_data_low:
      chip_.write_data_low(clock_.now_ps(), value);
      break;
    case port_mix_control:
      // Everything due before this bus cycle went out through the latch as it was.
      chip_.catch_up(clock_.now_ps());
      mix_control_ = value;
      line_output_.set_input_connected(!(value & mix_line_out_off));
      break;
    case port_timer_index:
      timer_index_ = value;
      break;
    case port_timer_data:
      timer_registers_[timer_index_ & timer_index_mask] = value;
      break;
    default:
      break;
  }
}

void GusCard::write16(std::uint16_t port, std::uint16_t value) {
  if (static_cast<std::uint16_t>(port - base_) == port_data_low) {
    chip_.write_data_word(clock_.now_ps(), value);
    return;
  }
  PortDevice::write16(port, value);
}

}  // namespace pc
