// Port decoding of the UltraSound card.
#include "pc/gf1/gus_card.h"

#include <algorithm>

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
  chip_.set_deferred_writes(true);
}

void GusCard::audio(TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) {
  for (AudioSink* sink : sinks_) sink->audio(at_ps, interleaved, rate_hz);
}

void GusCard::flush_output() {
  chip_.catch_up(clock_.now_ps());
  chip_.flush();
}

void GusCard::note_control_write(std::uint8_t value) {
  const std::uint32_t voice = 1u << (chip_.voice_select() & gf1::voice_select_mask);
  const bool enabled = (value & gf1::control_irq_enable) != 0;
  const std::uint8_t reg = chip_.register_select();
  if (reg == gf1::reg_voice_control) {
    wave_interrupt_voices_ = enabled ? wave_interrupt_voices_ | voice : wave_interrupt_voices_ & ~voice;
  } else if (reg == gf1::reg_ramp_control) {
    ramp_interrupt_voices_ = enabled ? ramp_interrupt_voices_ | voice : ramp_interrupt_voices_ & ~voice;
  } else if (reg == gf1::reg_reset && !(value & gf1::reset_run)) {
    // Reset leaves every voice stopped with its interrupts off.
    wave_interrupt_voices_ = 0;
    ramp_interrupt_voices_ = 0;
  }
}

std::uint8_t GusCard::read8(std::uint16_t port) {
  // A read the chip answers brings its output up to the read's bus cycle first; the
  // rest are answered here and leave the chip's writes waiting.
  switch (static_cast<std::uint16_t>(port - base_)) {
    case port_timer_index:
      return adlib_status_no_timer_expired;
    case port_voice_select:
      return chip_.voice_select();
    case port_register_select:
      return chip_.register_select();
    case port_status:
      // Read six times in every settled register write.
      if (!wave_interrupt_voices_ && !ramp_interrupt_voices_) return 0;
      break;
    case port_data_low:
    case port_data_high:
    case port_dram_data:
      break;
    default:
      return open_bus;
  }
  chip_.catch_up(clock_.now_ps());
  switch (static_cast<std::uint16_t>(port - base_)) {
    case port_status:
      return chip_.status();
    case port_data_low:
      return chip_.read_data_low();
    case port_data_high:
      return chip_.read_data_high();
    default:
      return chip_.read_dram();
  }
}

void GusCard::write8(std::uint16_t port, std::uint8_t value) {
  const auto offset = static_cast<std::uint16_t>(port - base_);
  // The three ports nearly every access goes to (a register write is a select and its
  // data; an upload selects, sets the address and writes the byte) tested first: a chain
  // of compares that the processor predicts from the pattern of the accesses, where a
  // jump table's one indirect jump mispredicts whenever the port changes.
  if (offset == port_register_select) {
    chip_.select_register(value);
    return;
  }
  if (offset == port_data_high) {
    // An 8-bit register takes the byte whole.
    note_interrupt_enables(value);
    chip_.write_data_high(clock_.now_ps(), value);
    return;
  }
  if (offset == port_dram_data) {
    chip_.write_dram(clock_.now_ps(), value);
    return;
  }
  switch (offset) {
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
      // An 8-bit register takes the byte whole.
      note_interrupt_enables(value);
      chip_.write_data_high(clock_.now_ps(), value);
      break;
    case port_data_low:
      // Only a 16-bit register's low byte: the control registers are 8-bit.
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
    // A word to an 8-bit register puts its high byte there.
    note_interrupt_enables(static_cast<std::uint8_t>(value >> 8));
    chip_.write_data_word(clock_.now_ps(), value);
    return;
  }
  PortDevice::write16(port, value);
}

}  // namespace pc
