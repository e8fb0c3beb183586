// The GF1's voices, ramps and mixer, and the frame clock that ties them to virtual time.
#include "pc/gf1/gf1.h"

#include "pc/gf1/mix_kernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace pc::gf1 {

namespace {

// Positions are 20 bits of byte address and 9 of fraction.
constexpr std::uint32_t position_mask = (1u << 29) - 1;
constexpr int fraction_bits = 9;
// Start and end keep only the top four of their nine fraction bits.
constexpr std::uint16_t boundary_low_mask = 0xFFE0;

bool is_16bit_register(std::uint8_t reg) {
  switch (reg) {
    case reg_frequency:
    case reg_start_high:
    case reg_start_low:
    case reg_end_high:
    case reg_end_low:
    case reg_current_volume:
    case reg_current_high:
    case reg_current_low:
    case reg_dma_address:
    case reg_dram_address_low:
      return true;
    default:
      return false;
  }
}

// Gain of a 12-bit level: 2^((L - 4095) / 256), 0.0235 dB a step, level 0 silent. The
// chip's own exponent/mantissa curve agrees at octave edges and differs by at most
// 0.52 dB between them; the smooth curve is what a reference card was measured to follow.
struct LevelTable {
  std::array<float, 4096> gain{};
  LevelTable() {
    for (int level = 1; level < 4096; ++level)
      gain[static_cast<std::size_t>(level)] = static_cast<float>(std::exp2((level - 4095) / 256.0));
  }
};
const LevelTable level_table;

// The documented pan law: each side attenuated by 128 x log2(15 / p) level units, that
// is gain sqrt(p / 15) on the right and sqrt((15 - p) / 15) on the left.
struct PanTable {
  std::array<float, 16> left{};
  std::array<float, 16> right{};
  PanTable() {
    for (int p = 0; p < 16; ++p) {
      left[static_cast<std::size_t>(p)] = static_cast<float>(std::sqrt((15.0 - std::min(p, 15)) / 15.0));
      right[static_cast<std::size_t>(p)] = static_cast<float>(std::sqrt(std::min(p, 15) / 15.0));
    }
  }
};
const PanTable pan_table;

constexpr int ramp_interval_frames(std::uint8_t rate) {
  switch (rate >> ramp_rate_speed_shift) {
    case 0:
      return 1;
    case 1:
      return 8;
    case 2:
      return 64;
    default:
      return 512;
  }
}

// One step of the wave position past a boundary: loop, turn round, or stop. Called only
// when the position has reached or passed the boundary in its direction of travel.
// Sources differ on >= and > for the forward test; a reference card plays a loop ending
// at 99 as 99 samples, so the forward test is pos >= end, and the backward one mirrors it.
void cross_wave_boundary(VoiceState& v, std::int64_t& pos) {
  const std::int64_t start = v.start;
  const std::int64_t end = v.end;
  const bool decreasing = (v.control & control_decreasing) != 0;
  const std::int64_t overshoot = decreasing ? start - pos : pos - end;
  if (v.control & control_irq_enable) v.control |= control_irq_pending;
  if (v.control & control_loop) {
    const std::int64_t length = end - start;
    if (length <= 0) {
      pos = decreasing ? end : start;
      return;
    }
    const std::int64_t over = overshoot % length;
    if (v.control & control_bidirectional) {
      v.control ^= control_decreasing;
      pos = decreasing ? start + over : end - over;
    } else {
      pos = decreasing ? end - over : start + over;
    }
    return;
  }
  // Rollover lets a one-shot voice run on past its end (and raise its interrupt).
  if (v.ramp_control & ramp_rollover) return;
  v.control |= control_stopped;
  pos = decreasing ? start : end;
}

// One update of the volume ramp: the level moves by the increment towards its bound,
// and at the bound the ramp stops, turns round or starts again.
void step_ramp(VoiceState& v) {
  const int increment = v.ramp_rate & ramp_rate_increment_mask;
  const int low = v.ramp_start << ramp_bound_shift;
  const int high = v.ramp_end << ramp_bound_shift;
  const bool decreasing = (v.ramp_control & control_decreasing) != 0;
  int level = v.level + (decreasing ? -increment : increment);
  const bool crossed = decreasing ? level <= low : level >= high;
  if (crossed) {
    if (v.ramp_control & control_irq_enable) v.ramp_control |= control_irq_pending;
    if (!(v.ramp_control & control_loop)) {
      v.ramp_control |= control_stopped;
      level = decreasing ? low : high;
    } else if (v.ramp_control & control_bidirectional) {
      v.ramp_control ^= control_decreasing;
      level = decreasing ? low : high;
    } else {
      level = decreasing ? high : low;
    }
  }
  v.level = static_cast<std::uint16_t>(std::clamp(level, 0, 4095));
}

// The interpolated sample in 1/512 of an 8-bit step; x 256 / 512 gives 16-bit scale.
constexpr float sample_to_16bit = 0.5f;

// Linear interpolation at every step size: some emulators skip it above one sample a
// frame, but the chip is believed to always interpolate.
int sample_at(const std::uint8_t* dram, std::uint32_t pos) {
  const std::uint32_t address = pos >> fraction_bits;
  const int frac = static_cast<int>(pos & ((1u << fraction_bits) - 1));
  const int s0 = static_cast<std::int8_t>(dram[address]);
  // The next byte in memory, not the loop start: the chip simply reads on.
  // (The byte after the last is a copy of the first.)
  const int s1 = static_cast<std::int8_t>(dram[address + 1]);
  return s0 * 512 + (s1 - s0) * frac;
}

// One voice over `frames` frames: its wave and ramp moved on exactly as the chip moves
// them, and its samples added into `left` and `right` (`gains_left` and `gains_right`,
// room for a block each, hold a ramping voice's gains).
void advance_voice(VoiceState& v, int frames, const std::uint8_t* dram, float* left, float* right,
                   float* gains_left, float* gains_right) {
  const float pan_left = pan_table.left[v.pan & pan_mask] * voice_headroom * sample_to_16bit;
  const float pan_right = pan_table.right[v.pan & pan_mask] * voice_headroom * sample_to_16bit;
  if (!v.moving() && !v.ramping()) {
    // Standing still at a fixed level: the same value every frame (a stopped voice
    // still sounds the sample it stands on).
    // The products are rounded as a moving voice's are, so a voice sounds the same
    // whether it stopped in this block or an earlier one.
    if (v.level == 0) return;
    const auto s = static_cast<float>(sample_at(dram, v.position));
    if (s == 0.0f) return;
    const float gain = level_table.gain[v.level];
    const float add_left = s * (gain * pan_left);
    const float add_right = s * (gain * pan_right);
    for (int f = 0; f < frames; ++f) {
      left[f] += add_left;
      right[f] += add_right;
    }
    return;
  }

  // The block is mixed in runs that end at the frame whose step reaches the wave's
  // boundary: only there does the wave's state machine run, exactly as it would frame
  // by frame. Within a run the ramp still updates on its own frames.
  std::int64_t pos = v.position;
  const std::int64_t step = v.frequency >> frequency_step_shift;
  bool moving = v.moving();
  bool backwards = (v.control & control_decreasing) != 0;
  std::int64_t limit = backwards ? v.start : v.end;
  std::int64_t signed_step = backwards ? -step : step;

  const int interval = ramp_interval_frames(v.ramp_rate);
  const int increment = v.ramp_rate & ramp_rate_increment_mask;
  const bool was_ramping = v.ramping();
  bool ramping = was_ramping;
  bool ramp_down = (v.ramp_control & control_decreasing) != 0;
  int ramp_limit = ramp_down ? v.ramp_start << ramp_bound_shift : v.ramp_end << ramp_bound_shift;
  // Frames until the ramp's next update (it updates when its wait reaches the interval).
  int until_update = std::max(1, interval - static_cast<int>(v.ramp_wait_frames));
  int level = v.level;

  int f = 0;
  while (f < frames) {
    int run = frames - f;
    if (moving) {
      const std::int64_t distance = backwards ? pos - limit : limit - pos;
      if (distance <= 0) {
        run = 1;  // at or past the boundary already (a rollover voice): frame by frame
      } else if (step > 0 && distance < static_cast<std::int64_t>(run) * step) {
        run = static_cast<int>((distance + step - 1) / step);
      }
    }

    // Inside a run every position lies strictly before the boundary, so none wraps.
    auto p = static_cast<std::uint32_t>(pos);
    const auto delta = static_cast<std::uint32_t>(moving ? signed_step : 0);
    float* l = left + f;
    float* r = right + f;
    float gain_left = level_table.gain[static_cast<std::size_t>(level)] * pan_left;
    float gain_right = level_table.gain[static_cast<std::size_t>(level)] * pan_right;
    if (!ramping) {
      if (level != 0) mix_voice_run(VoiceRun{dram, p, delta, gain_left, gain_right}, run, l, r);
    } else {
      // The ramp's levels are laid out frame by frame (each frame sounds at the level
      // before that frame's update), then the run is mixed with them as one.
      int j = 0;
      while (j < run && ramping) {
        if (interval == 1) {
          // An update every frame: the frames whose update is a plain step (the level
          // moves by the increment without reaching its bound) in one tight loop.
          const int room = ramp_down ? level - ramp_limit - 1 : ramp_limit - level - 1;
          const int plain = room < 0 ? 0 : increment == 0 ? run : room / increment;
          const int n = std::min(run - j, plain);
          const int step_level = ramp_down ? -increment : increment;
          for (int k = 0; k < n; ++k, ++j) {
            gains_left[j] = level_table.gain[static_cast<std::size_t>(level)] * pan_left;
            gains_right[j] = level_table.gain[static_cast<std::size_t>(level)] * pan_right;
            level += step_level;
          }
          gain_left = level_table.gain[static_cast<std::size_t>(level)] * pan_left;
          gain_right = level_table.gain[static_cast<std::size_t>(level)] * pan_right;
          if (j == run) break;
        }
        gains_left[j] = gain_left;
        gains_right[j] = gain_right;
        ++j;
        if (--until_update == 0) {
          until_update = interval;
          const int next = level + (ramp_down ? -increment : increment);
          if (ramp_down ? next <= ramp_limit : next >= ramp_limit) {
            v.level = static_cast<std::uint16_t>(level);
            step_ramp(v);
            level = v.level;
            ramping = v.ramping();
            ramp_down = (v.ramp_control & control_decreasing) != 0;
            ramp_limit = ramp_down ? v.ramp_start << ramp_bound_shift : v.ramp_end << ramp_bound_shift;
          } else {
            level = next;
          }
          gain_left = level_table.gain[static_cast<std::size_t>(level)] * pan_left;
          gain_right = level_table.gain[static_cast<std::size_t>(level)] * pan_right;
        }
      }
      VoiceRun ramped{dram, p, delta, 0.0f, 0.0f};
      ramped.gains_left = gains_left;
      ramped.gains_right = gains_right;
      mix_voice_run(ramped, j, l, r);
      // A ramp that stopped inside the run leaves the rest at one level.
      if (j < run && level != 0)
        mix_voice_run(VoiceRun{dram, p + static_cast<std::uint32_t>(j) * delta, delta, gain_left, gain_right}, run - j,
                      l + j, r + j);
    }
    f += run;

    if (moving) {
      pos += signed_step * run;
      if (backwards ? pos <= limit : pos >= limit) {
        cross_wave_boundary(v, pos);
        moving = v.moving();
        backwards = (v.control & control_decreasing) != 0;
        limit = backwards ? v.start : v.end;
        signed_step = backwards ? -step : step;
      }
      pos &= position_mask;
    }
  }
  v.position = static_cast<std::uint32_t>(pos);
  v.level = static_cast<std::uint16_t>(level);
  // A ramp that stopped here did so at an update, with its wait back at 0; one that was
  // not running keeps its wait untouched.
  if (was_ramping) v.ramp_wait_frames = static_cast<std::uint16_t>(interval - until_update);
}

}  // namespace

Gf1::Gf1(AudioSink* output) : own_output_(output), dram_(dram_bytes + dram_padding_bytes) {}

TimePs Gf1::frame_time_ps(std::int64_t k) const {
  // k x n x 10^12 / 617400 rounded down, as k x n x 5 x 10^9 / 3087 (the fraction reduced
  // by 200) split at whole multiples of 3087: the same value in 64 bits, with a division
  // by a constant instead of a 128-bit one, for as long as the time fits at all.
  static_assert(ps_per_second % 200 == 0 && voice_frames_per_second % 200 == 0);
  constexpr std::int64_t numerator = ps_per_second / 200, denominator = voice_frames_per_second / 200;
  const std::int64_t m = k * active_voices_;
  return stretch_base_ps_ + (m / denominator) * numerator + (m % denominator) * numerator / denominator;
}

std::int64_t Gf1::due_frames(TimePs at_ps) {
  // Frame k starts before `at` when k x n x 10^12 < (at - base) x 617400; frame_time_ps
  // rounds down, which for a whole `at` gives the same answer as the exact start.
  if (at_ps > due_after_ps_ && at_ps <= due_until_ps_) return due_cached_;
  // The machine's time moves on: most often just into the next frame.
  if (due_until_ps_ >= 0 && at_ps > due_until_ps_) {
    const TimePs next_until = frame_time_ps(due_cached_ + 1);
    if (at_ps <= next_until) {
      due_after_ps_ = due_until_ps_;
      due_until_ps_ = next_until;
      return ++due_cached_;
    }
  }
  std::int64_t due = 0;
  if (at_ps > stretch_base_ps_) {
    const Int128 numerator = static_cast<Int128>(at_ps - stretch_base_ps_) * voice_frames_per_second;
    const Int128 denominator = static_cast<Int128>(active_voices_) * ps_per_second;
    due = static_cast<std::int64_t>((numerator + denominator - 1) / denominator);
  }
  due_cached_ = due;
  due_until_ps_ = frame_time_ps(due);
  due_after_ps_ = due > 0 ? frame_time_ps(due - 1) : std::numeric_limits<TimePs>::min();
  return due;
}

void Gf1::render_due(std::int64_t frames) {
  while (stretch_frames_ < frames) {
    render_block(static_cast<int>(std::min<std::int64_t>(frames - stretch_frames_, block_frames)));
  }
  // Writes at the frame reached: nothing left to render before them.
  if (waiting_next_ < waiting_.size()) render_block(0);
}

void Gf1::render_frames(std::int64_t frames) {
  settle();
  while (frames > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(frames, block_frames));
    render_block(n);
    frames -= n;
  }
}

void Gf1::flush() { own_output_.flush(); }

void Gf1::wait_or_apply(TimePs at_ps, Lane lane, std::uint16_t value) {
  const std::int64_t frame = due_frames(at_ps);
  waiting_.push_back({frame, value, voice_select_, register_select_, lane});
  // A block's worth at most waits, so the sound is never far behind the machine.
  constexpr std::size_t most_waiting = 16384;
  if (!deferred_writes_ || frame - stretch_frames_ >= block_frames || waiting_.size() - waiting_next_ >= most_waiting)
    render_due(frame);
}

void Gf1::apply(const WaitingWrite& w) {
  // Applied under the selects it was made with, by the very path of an immediate write.
  const std::uint8_t voice_select = voice_select_, register_select = register_select_;
  voice_select_ = w.voice_select;
  register_select_ = w.register_select;
  apply_lane(w.lane, w.value);
  voice_select_ = voice_select;
  register_select_ = register_select;
}

void Gf1::apply_lane(Lane lane, std::uint16_t value) {
  switch (lane) {
    case Lane::high:
      data_high(static_cast<std::uint8_t>(value));
      break;
    case Lane::low:
      if (is_16bit_register(register_select_))
        data_word(static_cast<std::uint16_t>((register_value() & 0xFF00) | (value & 0xFF)));
      break;
    case Lane::word:
      data_word(value);
      break;
  }
}

void Gf1::render_block(int frames) {
  const TimePs start_ps = frame_time_ps(stretch_frames_);
  const std::int64_t end = stretch_frames_ + frames;
  // The writes that land within this block (or at its end).
  std::size_t last = waiting_next_;
  while (last < waiting_.size() && waiting_[last].frame <= end) ++last;
  // Held in reset the chip does nothing; with its DAC off the voices still run, unheard.
  // (The card's line-out switch is its output stage's.)
  const bool running = (reset_ & reset_run) != 0;
  const bool audible = running && (reset_ & reset_dac_enable);
  std::fill_n(mix_left_.begin(), frames, 0.0f);
  std::fill_n(mix_right_.begin(), frames, 0.0f);
  for (auto& list : writes_of_voice_) list.clear();
  for (std::size_t i = waiting_next_; i < last; ++i)
    writes_of_voice_[waiting_[i].voice_select & voice_select_mask].push_back(static_cast<std::uint32_t>(i));
  std::uint8_t pending = 0;
  for (int v = 0; v < voice_count; ++v) {
    VoiceState& voice = voices_[static_cast<std::size_t>(v)];
    const auto& writes = writes_of_voice_[static_cast<std::size_t>(v)];
    if (!running || v >= active_voices_) {
      // Not mixed: the writes only change what it will sound.
      for (std::uint32_t i : writes) apply(waiting_[i]);
      continue;
    }
    // Each voice over the whole block, in voice order, split only at its own writes.
    std::int64_t at = stretch_frames_;
    const auto advance_to = [&](std::int64_t until) {
      if (until <= at) return;
      const auto offset = static_cast<std::size_t>(at - stretch_frames_);
      advance_voice(voice, static_cast<int>(until - at), dram_.data(), mix_left_.data() + offset,
                    mix_right_.data() + offset, scratch_.gains_left.data(), scratch_.gains_right.data());
      pending |= voice.control | voice.ramp_control;
      at = until;
    };
    for (std::uint32_t i : writes) {
      advance_to(waiting_[i].frame);
      apply(waiting_[i]);
    }
    advance_to(end);
  }
  if (pending & control_irq_pending) irq_pending_possible_ = true;
  waiting_next_ = last;
  if (waiting_next_ == waiting_.size()) {
    waiting_.clear();
    waiting_next_ = 0;
  }
  if (frames > 0) own_output_.block(start_ps, rate_hz(), audible, mix_left_.data(), mix_right_.data(), frames);
  stretch_frames_ = end;
  frames_total_ += frames;
  update_silence();
}

void Gf1::update_silence() {
  silent_ = true;
  for (int i = 0; i < active_voices_; ++i) {
    const VoiceState& v = voices_[static_cast<std::size_t>(i)];
    if (v.level != 0 || v.ramping()) {
      silent_ = false;
      return;
    }
  }
}


void Gf1::write_data_high(TimePs at_ps, std::uint8_t value) {
  if (voice_register_selected()) return wait_or_apply(at_ps, Lane::high, value);
  catch_up_before_data_write(at_ps);
  data_high(value);
}

void Gf1::write_data_low(TimePs at_ps, std::uint8_t value) {
  if (!is_16bit_register(register_select_)) return;
  if (voice_register_selected()) return wait_or_apply(at_ps, Lane::low, value);
  catch_up_before_data_write(at_ps);
  data_word(static_cast<std::uint16_t>((register_value() & 0xFF00) | value));
}

void Gf1::write_data_word(TimePs at_ps, std::uint16_t value) {
  if (voice_register_selected()) return wait_or_apply(at_ps, Lane::word, value);
  catch_up_before_data_write(at_ps);
  data_word(value);
}

void Gf1::data_high(std::uint8_t value) {
  const std::uint8_t reg = register_select_;
  // A sample upload sets the DRAM address before every byte: straight to it.
  if (reg == reg_dram_address_high) {
    dram_address_ = (dram_address_ & 0x0FFFF) |
                    (static_cast<std::uint32_t>(value & dram_address_high_mask) << dram_address_high_shift);
    return;
  }
  if (is_16bit_register(reg)) {
    // The high data byte of a 16-bit register.
    const auto merged = static_cast<std::uint16_t>((register_value() & 0x00FF) | (value << 8));
    data_word(merged);
    return;
  }
  write_register(reg, value);
}

void Gf1::data_word(std::uint16_t value) {
  const std::uint8_t reg = register_select_;
  if (reg == reg_dram_address_low) {
    dram_address_ = (dram_address_ & 0xF0000) | value;
    return;
  }
  if (!is_16bit_register(reg)) {
    // A 16-bit cycle to an 8-bit register: the byte on the high data port counts.
    data_high(static_cast<std::uint8_t>(value >> 8));
    return;
  }
  write_register(reg, value);
}

void Gf1::write_register(std::uint8_t reg, std::uint16_t value) {
  if (reg < reg_active_voices) {
    write_voice_register(voices_[voice_select_ & voice_select_mask], reg, value);
  } else {
    write_global_register(reg, value);
  }
  if (selected_register_shapes_output()) update_silence();
}

void Gf1::write_voice_register(VoiceState& v, std::uint8_t reg, std::uint16_t value) {
  const auto high_part = [](std::uint32_t pos, std::uint16_t w) {
    return ((static_cast<std::uint32_t>(w) & address_high_mask) << 16) | (pos & 0xFFFF);
  };
  const auto low_part = [](std::uint32_t pos, std::uint16_t w) { return (pos & ~0xFFFFu) | w; };
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  switch (reg) {
    case reg_voice_control:
      // The pending bit is the chip's; writing the register clears it.
      v.control = static_cast<std::uint8_t>(byte & ~control_irq_pending);
      break;
    case reg_frequency:
      v.frequency = value;
      break;
    case reg_start_high:
      v.start = high_part(v.start, value);
      break;
    case reg_start_low:
      v.start = low_part(v.start, value & boundary_low_mask);
      break;
    case reg_end_high:
      v.end = high_part(v.end, value);
      break;
    case reg_end_low:
      v.end = low_part(v.end, value & boundary_low_mask);
      break;
    case reg_ramp_rate:
      v.ramp_rate = byte;
      break;
    case reg_ramp_start:
      v.ramp_start = byte;
      break;
    case reg_ramp_end:
      v.ramp_end = byte;
      break;
    case reg_current_volume:
      v.level = static_cast<std::uint16_t>(value >> volume_level_shift);
      break;
    case reg_current_high:
      v.position = high_part(v.position, value);
      break;
    case reg_current_low:
      v.position = low_part(v.position, value);
      break;
    case reg_pan:
      v.pan = byte & pan_mask;
      break;
    case reg_ramp_control:
      v.ramp_control = static_cast<std::uint8_t>(byte & ~control_irq_pending);
      v.ramp_wait_frames = 0;
      break;
    default:
      break;
  }
}

void Gf1::write_global_register(std::uint8_t reg, std::uint16_t value) {
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  switch (reg) {
    case reg_active_voices:
      set_active_voices((byte & active_voices_mask) + 1);
      break;
    case reg_dram_address_low:
      dram_address_ = (dram_address_ & 0xF0000) | value;
      break;
    case reg_dram_address_high:
      dram_address_ = (dram_address_ & 0x0FFFF) |
                      (static_cast<std::uint32_t>(byte & dram_address_high_mask) << dram_address_high_shift);
      break;
    case reg_reset:
      if (!(byte & reset_run)) enter_reset();
      reset_ = byte & (reset_run | reset_dac_enable | reset_irq_enable);
      break;
    case reg_dma_control:
    case reg_dma_address:
    case reg_timer_control:
    case reg_timer1_count:
    case reg_timer2_count:
    case reg_sampling_frequency:
    case reg_sampling_control:
      if (reg < global_.size()) global_[reg] = byte;
      break;
    default:
      break;
  }
}

void Gf1::enter_reset() {
  for (VoiceState& v : voices_) {
    v.control = control_stopped | control_stop;
    v.ramp_control = control_stopped | control_stop;
    v.level = 0;
    v.pan = 7;
    v.ramp_wait_frames = 0;
  }
  global_.fill(0);
  set_active_voices(min_active_voices);
}

void Gf1::set_active_voices(int n) {
  n = std::clamp(n, min_active_voices, voice_count);
  if (n == active_voices_) return;
  // The frames rendered so far were at the old rate; the next one starts the new stretch.
  flush();
  stretch_base_ps_ = frame_time_ps(stretch_frames_);
  stretch_frames_ = 0;
  active_voices_ = n;
  due_until_ps_ = -1;
}

std::uint16_t Gf1::register_value() const {
  const auto reg = static_cast<std::uint8_t>(register_select_ & ~reg_read_flag);
  if (reg < reg_active_voices) {
    const VoiceState& v = voices_[voice_select_ & voice_select_mask];
    switch (reg) {
      case reg_voice_control:
        return v.control;
      case reg_frequency:
        return v.frequency;
      case reg_start_high:
        return static_cast<std::uint16_t>(v.start >> 16);
      case reg_start_low:
        return static_cast<std::uint16_t>(v.start & 0xFFFF);
      case reg_end_high:
        return static_cast<std::uint16_t>(v.end >> 16);
      case reg_end_low:
        return static_cast<std::uint16_t>(v.end & 0xFFFF);
      case reg_ramp_rate:
        return v.ramp_rate;
      case reg_ramp_start:
        return v.ramp_start;
      case reg_ramp_end:
        return v.ramp_end;
      case reg_current_volume:
        return static_cast<std::uint16_t>(v.level << volume_level_shift);
      case reg_current_high:
        return static_cast<std::uint16_t>(v.position >> 16);
      case reg_current_low:
        return static_cast<std::uint16_t>(v.position & 0xFFFF);
      case reg_pan:
        return v.pan;
      case reg_ramp_control:
        return v.ramp_control;
      default:
        return 0;
    }
  }
  switch (reg) {
    case reg_active_voices:
      return static_cast<std::uint16_t>(active_voices_base | (active_voices_ - 1));
    case reg_irq_source:
      for (int i = 0; i < voice_count; ++i) {
        const VoiceState& v = voices_[static_cast<std::size_t>(i)];
        const bool wave = (v.control & control_irq_pending) != 0;
        const bool ramp = (v.ramp_control & control_irq_pending) != 0;
        if (wave || ramp)
          return static_cast<std::uint16_t>(irq_source_always | (wave ? 0 : irq_source_no_wave) |
                                            (ramp ? 0 : irq_source_no_ramp) | i);
      }
      return irq_source_none;
    case reg_dram_address_low:
      return static_cast<std::uint16_t>(dram_address_ & 0xFFFF);
    case reg_dram_address_high:
      return static_cast<std::uint16_t>(dram_address_ >> dram_address_high_shift);
    case reg_reset:
      return reset_;
    default:
      return reg < global_.size() ? global_[reg] : 0;
  }
}

std::uint8_t Gf1::read_data_low() const { return static_cast<std::uint8_t>(register_value() & 0xFF); }

std::uint8_t Gf1::read_data_high() const {
  const auto reg = static_cast<std::uint8_t>(register_select_ & ~reg_read_flag);
  const std::uint16_t value = register_value();
  // An 8-bit register reads on the high data port whole.
  return static_cast<std::uint8_t>(is_16bit_register(reg) ? value >> 8 : value & 0xFF);
}

std::uint8_t Gf1::status() const {
  // IRQ status: bit 5 a wave interrupt pending, bit 6 a ramp interrupt pending.
  // Read six times per settled register write: while no voice has raised an interrupt
  // since the last look found none, there is nothing to look for.
  if (!irq_pending_possible_) return 0;
  std::uint8_t wave = 0, ramp = 0;
  for (const VoiceState& v : voices_) {
    wave |= v.control;
    ramp |= v.ramp_control;
  }
  if (!((wave | ramp) & control_irq_pending)) irq_pending_possible_ = false;
  return static_cast<std::uint8_t>(((wave & control_irq_pending) ? status_wave_irq : 0) |
                                   ((ramp & control_irq_pending) ? status_ramp_irq : 0));
}

}  // namespace pc::gf1
