// Port decoding of the UltraSound card.
#include "pc/gf1/gus_card.h"

#include <algorithm>

namespace pc {

namespace {
constexpr std::uint8_t adlib_status_no_timer_expired = 0x00;
constexpr std::uint8_t timer_index_mask = 0x07;  // the AdLib-compatible block has eight registers
constexpr std::uint8_t open_bus = 0xFF;
}  // namespace

GusCard::GusCard(Clock& clock, std::uint16_t base_port, const std::vector<AudioSink*>& sinks, bool threads)
    : clock_(clock), base_(base_port), sinks_(sinks), chip_(this), output_(this) {
  line_connected_ = !(mix_control_ & mix_line_out_off);
  line_output_.set_input_connected(line_connected_);
  if (!threads) {
    chip_.set_output_stage(&line_output_);
    return;
  }
  output_.set_stage(&line_output_);
  // Two mixers: the chip's thread plans a block in a fraction of the time one takes
  // to mix.
  pipeline_ = std::make_unique<gf1::BlockPipeline>(2, chip_.dram().data(),
                                                   [this](gf1::PipelineBlock& b) { play(b); });
  chip_.set_block_planner(this);
  mixing_ = std::make_unique<gf1::WorkThread<gf1::ChipWrite, 1u << 14, 64>>([this](std::span<gf1::ChipWrite> writes) {
    for (const gf1::ChipWrite& w : writes) {
      chip_.select_voice(w.voice_select);
      chip_.select_register(w.register_select);
      apply(w.kind, w.at_ps, w.value);
    }
  });
}

GusCard::~GusCard() = default;

const gf1::Gf1& GusCard::chip() const {
  own_chip();
  settle_output();
  return chip_;
}

gf1::Gf1& GusCard::chip() {
  own_chip();
  settle_output();
  return chip_;
}

void GusCard::audio(TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) {
  for (AudioSink* sink : sinks_) sink->audio(at_ps, interleaved, rate_hz);
}

void GusCard::play(gf1::PipelineBlock& b) {
  for (int p = 0, at = 0; p < b.part_count; ++p) {
    const gf1::PlannedBlock& part = b.parts[static_cast<std::size_t>(p)];
    if (part.frames == 0) {
      output_.flush();
      continue;
    }
    line_output_.set_input_connected(b.line_connected[static_cast<std::size_t>(p)]);
    output_.block(part.start_ps, part.rate_hz, part.audible, b.left.data() + at, b.right.data() + at, part.frames);
    at += part.frames;
  }
}

gf1::PlannedBlock& GusCard::next_block() {
  if (!planning_) {
    planning_ = &pipeline_->next();
    planning_->part_count = 0;
    planning_->frames = 0;
  }
  return planning_->parts[static_cast<std::size_t>(planning_->part_count)];
}

void GusCard::block_planned() {
  gf1::PipelineBlock& b = *planning_;
  b.line_connected[static_cast<std::size_t>(b.part_count)] = line_connected_;
  b.frames += b.parts[static_cast<std::size_t>(b.part_count)].frames;
  ++b.part_count;
  if (!b.has_room()) send_planned();
}

void GusCard::send_planned() const {
  if (!planning_) return;
  planning_ = nullptr;
  pipeline_->add();
}

void GusCard::flush() {
  next_block().frames = 0;
  block_planned();
  send_planned();
}

void GusCard::before_dram_write() {
  send_planned();
  pipeline_->wait_mixed();
}

inline void GusCard::apply(gf1::ChipWrite::Kind kind, TimePs at_ps, std::uint16_t value) {
  // The chip renders what is due before a write changes its sound; it is told when.
  const auto byte = static_cast<std::uint8_t>(value);
  switch (kind) {
    case gf1::ChipWrite::Kind::data_high:
      chip_.write_data_high(at_ps, byte);
      break;
    case gf1::ChipWrite::Kind::data_low:
      chip_.write_data_low(at_ps, byte);
      break;
    case gf1::ChipWrite::Kind::data_word:
      chip_.write_data_word(at_ps, value);
      break;
    case gf1::ChipWrite::Kind::dram:
      chip_.write_dram(at_ps, byte);
      break;
    case gf1::ChipWrite::Kind::line_output:
      // Everything due before this bus cycle went out through the latch as it was.
      chip_.catch_up(at_ps);
      line_connected_ = value != 0;
      // Without threads the chip's own output plays through the stage now; with them
      // each block carries the latch to the output thread.
      if (!pipeline_) line_output_.set_input_connected(line_connected_);
      break;
    case gf1::ChipWrite::Kind::catch_up:
      chip_.catch_up(at_ps);
      break;
  }
}

void GusCard::flush_output() {
  own_chip();
  chip_.catch_up(clock_.now_ps());
  chip_.flush();
  settle_output();
}

void GusCard::note_control_write(std::uint8_t value) {
  const std::uint32_t voice = 1u << (voice_select_ & gf1::voice_select_mask);
  const bool enabled = (value & gf1::control_irq_enable) != 0;
  if (register_select_ == gf1::reg_voice_control) {
    wave_interrupt_voices_ = enabled ? wave_interrupt_voices_ | voice : wave_interrupt_voices_ & ~voice;
  } else if (register_select_ == gf1::reg_ramp_control) {
    ramp_interrupt_voices_ = enabled ? ramp_interrupt_voices_ | voice : ramp_interrupt_voices_ & ~voice;
  } else if (register_select_ == gf1::reg_reset && !(value & gf1::reset_run)) {
    // Reset leaves every voice stopped with its interrupts off.
    wave_interrupt_voices_ = 0;
    ramp_interrupt_voices_ = 0;
  }
}

std::uint8_t GusCard::read8(std::uint16_t port) {
  // Every read brings the output up to its bus cycle; most are answered without the
  // chip, so the chip's thread carries on meanwhile.
  const auto offset = static_cast<std::uint16_t>(port - base_);
  const auto answered_here = [&](std::uint8_t value) {
    submit(gf1::ChipWrite::Kind::catch_up, 0);
    return value;
  };
  switch (offset) {
    case port_timer_index:
      return answered_here(adlib_status_no_timer_expired);
    case port_voice_select:
      return answered_here(voice_select_);
    case port_register_select:
      return answered_here(register_select_);
    case port_status:
      // Read six times in every settled register write.
      if (!wave_interrupt_voices_ && !ramp_interrupt_voices_) return answered_here(0);
      break;
    case port_data_low:
    case port_data_high:
    case port_dram_data:
      break;
    default:
      return answered_here(open_bus);
  }
  own_chip();
  chip_.catch_up(clock_.now_ps());
  switch (offset) {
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
  switch (static_cast<std::uint16_t>(port - base_)) {
    case port_register_select:
      select_register(value);
      break;
    case port_voice_select:
      select_voice(value);
      break;
    case port_dram_data:
      submit(gf1::ChipWrite::Kind::dram, value);
      break;
    case port_data_high:
      // An 8-bit register takes the byte whole.
      note_interrupt_enables(value);
      submit(gf1::ChipWrite::Kind::data_high, value);
      break;
    case port_data_low:
      // Only a 16-bit register's low byte: the control registers are 8-bit.
      submit(gf1::ChipWrite::Kind::data_low, value);
      break;
    case port_mix_control:
      mix_control_ = value;
      submit(gf1::ChipWrite::Kind::line_output, (value & mix_line_out_off) ? 0 : 1);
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
    submit(gf1::ChipWrite::Kind::data_word, value);
    return;
  }
  PortDevice::write16(port, value);
}

}  // namespace pc
