// The GF1 wavetable chip of the UltraSound: 32 voices reading 8-bit samples out of the
// card's 1 MB of DRAM, each with its own 20.9 position, frequency, logarithmic volume
// with a ramp generator and a pan position, mixed into one stereo output frame every
// n x 1.6197 us (n = active voices). The chip knows no port base: the card in front of
// it decodes the ISA ports and calls the interface below, in the chip's own terms
// (voice select, register select, data, DRAM data).
//
// Output is rendered lazily. Every write the card passes on carries its virtual time,
// and a write that changes what the voices sound like first renders every frame that
// falls before it with the state as it was, so each register write lands on its exact
// output frame. Writes that change no frame (a DRAM address, a timer value, DRAM while
// no voice can be heard) render nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/gf1/chip_output.h"
#include "pc/gf1/output_stage.h"
#include "pc/time.h"
#include "pc/zeroed_bytes.h"

namespace pc::gf1 {

// Voice registers (written with the voice selected; read at register | 0x80).
inline constexpr std::uint8_t reg_voice_control = 0x00;   // stopped, stop, 16-bit, loop, bidirectional, irq, direction
inline constexpr std::uint8_t reg_frequency = 0x01;       // step per frame x 1024 (bits 15-10 whole, 9-1 fraction)
inline constexpr std::uint8_t reg_start_high = 0x02;      // loop start, address bits 19-7 in bits 12-0
inline constexpr std::uint8_t reg_start_low = 0x03;       // loop start, address bits 6-0 in 15-9, fraction in 8-5
inline constexpr std::uint8_t reg_end_high = 0x04;        // loop end, as the start
inline constexpr std::uint8_t reg_end_low = 0x05;         // loop end, as the start
inline constexpr std::uint8_t reg_ramp_rate = 0x06;       // bits 5-0 increment, 7-6 update every 1/8/64/512 frames
inline constexpr std::uint8_t reg_ramp_start = 0x07;      // ramp's lower bound: top 8 bits of the 12-bit level
inline constexpr std::uint8_t reg_ramp_end = 0x08;        // ramp's upper bound: top 8 bits of the 12-bit level
inline constexpr std::uint8_t reg_current_volume = 0x09;  // 12-bit level in bits 15-4
inline constexpr std::uint8_t reg_current_high = 0x0A;    // position, address bits 19-7 in bits 12-0
inline constexpr std::uint8_t reg_current_low = 0x0B;     // position, address bits 6-0 in 15-9, fraction in 8-0
inline constexpr std::uint8_t reg_pan = 0x0C;             // 0 hard left .. 15 hard right
inline constexpr std::uint8_t reg_ramp_control = 0x0D;  // stopped, stop, rollover, loop, bidirectional, irq, direction
// Global registers.
inline constexpr std::uint8_t reg_active_voices = 0x0E;       // 0xC0 | (n - 1), n clamped to 14..32
inline constexpr std::uint8_t reg_irq_source = 0x0F;          // read: voice whose wave or ramp interrupt is pending
inline constexpr std::uint8_t reg_dma_control = 0x41;         // DMA to/from DRAM: stored, no transfers modelled
inline constexpr std::uint8_t reg_dma_address = 0x42;         // DMA start address: stored only
inline constexpr std::uint8_t reg_dram_address_low = 0x43;    // DRAM peek/poke address bits 15-0
inline constexpr std::uint8_t reg_dram_address_high = 0x44;   // DRAM peek/poke address bits 19-16 in bits 3-0
inline constexpr std::uint8_t reg_timer_control = 0x45;       // AdLib-compatible timers: stored, never fire
inline constexpr std::uint8_t reg_timer1_count = 0x46;        // stored only
inline constexpr std::uint8_t reg_timer2_count = 0x47;        // stored only
inline constexpr std::uint8_t reg_sampling_frequency = 0x48;  // ADC rate: stored only
inline constexpr std::uint8_t reg_sampling_control = 0x49;    // ADC: stored only
inline constexpr std::uint8_t reg_reset = 0x4C;               // bit 0 run, bit 1 DAC output, bit 2 interrupts
// A read of a voice register selects it with this bit set.
inline constexpr std::uint8_t reg_read_flag = 0x80;

// Voice control (0x00) and ramp control (0x0D) share their low bits.
inline constexpr std::uint8_t control_stopped = 0x01;  // set by the chip at a boundary
inline constexpr std::uint8_t control_stop = 0x02;     // stop request from the program
inline constexpr std::uint8_t voice_16bit = 0x04;      // 16-bit data (not modelled: played as 8-bit)
inline constexpr std::uint8_t control_loop = 0x08;
inline constexpr std::uint8_t control_bidirectional = 0x10;
inline constexpr std::uint8_t control_irq_enable = 0x20;
inline constexpr std::uint8_t control_decreasing = 0x40;
inline constexpr std::uint8_t control_irq_pending = 0x80;
inline constexpr std::uint8_t ramp_rollover = 0x04;  // ramp control bit 2: the wave runs past its end

inline constexpr std::uint8_t reset_run = 0x01;
inline constexpr std::uint8_t reset_dac_enable = 0x02;
inline constexpr std::uint8_t reset_irq_enable = 0x04;

// Register fields.
inline constexpr std::uint8_t voice_select_mask = 0x1F;        // voice select: voices 0-31
inline constexpr std::uint16_t frequency_step_shift = 1;       // frequency: bit 0 unused, step in 15-1
inline constexpr std::uint16_t address_high_mask = 0x1FFF;     // start/end/current high: address bits 19-7
inline constexpr std::uint8_t ramp_rate_increment_mask = 0x3F; // ramp rate bits 5-0: level step per update
inline constexpr std::uint8_t ramp_rate_speed_shift = 6;       // ramp rate bits 7-6: frames between updates
inline constexpr int ramp_bound_shift = 4;                     // ramp start/end: the level's top 8 bits
inline constexpr int volume_level_shift = 4;                   // current volume: the level in bits 15-4
inline constexpr std::uint8_t pan_mask = 0x0F;
inline constexpr std::uint8_t active_voices_base = 0xC0;       // active voices reads 0xC0 | (n - 1)
inline constexpr std::uint8_t active_voices_mask = 0x1F;
inline constexpr std::uint8_t dram_address_high_mask = 0x0F;   // DRAM address high: bits 19-16 in 3-0
inline constexpr int dram_address_high_shift = 16;
// IRQ source (0x0F) reads the first voice with an interrupt pending: bits 4-0 the voice,
// bit 7 clear for its wave interrupt, bit 6 clear for its ramp's, bit 5 always set.
inline constexpr std::uint8_t irq_source_no_wave = 0x80;
inline constexpr std::uint8_t irq_source_no_ramp = 0x40;
inline constexpr std::uint8_t irq_source_always = 0x20;
inline constexpr std::uint8_t irq_source_none = irq_source_no_wave | irq_source_no_ramp | irq_source_always;
// The card's IRQ status port: a wave or ramp interrupt pending on some voice.
inline constexpr std::uint8_t status_wave_irq = 0x20;
inline constexpr std::uint8_t status_ramp_irq = 0x40;

inline constexpr int voice_count = 32;
inline constexpr int min_active_voices = 14;
inline constexpr std::uint32_t dram_bytes = 1u << 20;
// The chip spends one 1.6197 us slot per active voice and frame: 9.8784 MHz / 16.
inline constexpr std::int64_t voice_frames_per_second = 617400;

// Per-voice headroom of the mixer. A voice at full level and centred reaches 0.73 of
// full scale on its own, so with this factor 14 voices of a typical song (each well
// below full scale most of the time, rarely peaking together) stay under 16-bit full
// scale, while a lone voice still sounds at a healthy -13 dB.
inline constexpr float voice_headroom = 0.25f;

// One voice as the program sees it through the registers, and as tests read it.
struct VoiceState {
  std::uint8_t control = control_stopped | control_stop;
  std::uint16_t frequency = 0;
  std::uint32_t start = 0;     // 20.9 fixed point
  std::uint32_t end = 0;       // 20.9 fixed point
  std::uint32_t position = 0;  // 20.9 fixed point
  std::uint8_t ramp_rate = 0;
  std::uint8_t ramp_start = 0;
  std::uint8_t ramp_end = 0;
  std::uint8_t ramp_control = control_stopped | control_stop;
  std::uint16_t level = 0;  // 12-bit logarithmic volume (register 0x09 >> 4)
  std::uint8_t pan = 7;
  std::uint16_t ramp_wait_frames = 0;  // frames since the ramp's last update

  bool moving() const { return (control & (control_stopped | control_stop)) == 0; }
  bool ramping() const { return (ramp_control & (control_stopped | control_stop)) == 0; }
};

// Room for a ramping voice's gains, frame by frame, while a block is mixed.
struct MixScratch {
  std::array<float, mix_block_frames> gains_left{};
  std::array<float, mix_block_frames> gains_right{};
};

class Gf1 {
 public:
  // `output` receives every rendered frame, in blocks; it may be null.
  explicit Gf1(AudioSink* output = nullptr);

  // What the mix passes through before the final 16-bit stage: the card's analogue
  // output. Without one (the chip on its own) the mix reaches the 16-bit stage as it is.
  void set_output_stage(OutputStage* stage) { own_output_.set_stage(stage); }

  // Writes to the voice registers wait, each noted with the frame it lands before, until
  // a block's worth of frames is due or something needs the chip as it stands (a read,
  // a global register, card memory, the end); then each voice is mixed over the block in
  // turn, its own writes applied at their frames. Each frame is the same sum, in the
  // same voice order, as when every write first renders what falls before it (the
  // default, which the chip's own tests use); only far fewer, longer runs are mixed.
  void set_deferred_writes(bool deferred) {
    deferred_writes_ = deferred;
    settle();
  }
  // Applies every write that waits, rendering what falls before the last of them: the
  // chip as every write so far has left it.
  void settle() {
    if (!waiting_.empty()) render_due(waiting_.back().frame);
  }

  // Render every output frame that starts before `now_ps`, applying the writes before it.
  void catch_up(TimePs now_ps) { render_due(due_frames(now_ps)); }
  // Hand what has been rendered so far to the output.
  void flush();

  // The chip's own interface, as the card's bus cycles reach it at `at_ps`. Selecting
  // changes no frame. The data are two byte lanes: the high one takes an 8-bit
  // register's value or a 16-bit register's high byte, the low one a 16-bit register's
  // low byte, and a 16-bit cycle on the low lane the whole word. Reads render nothing:
  // the card catches up before it reads.
  void select_voice(std::uint8_t voice) { voice_select_ = voice; }
  void select_register(std::uint8_t reg) { register_select_ = reg; }
  std::uint8_t voice_select() const { return voice_select_; }
  std::uint8_t register_select() const { return register_select_; }
  void write_data_high(TimePs at_ps, std::uint8_t value);
  void write_data_low(TimePs at_ps, std::uint8_t value);
  void write_data_word(TimePs at_ps, std::uint16_t value);
  std::uint8_t read_data_low() const;
  std::uint8_t read_data_high() const;
  void write_dram(TimePs at_ps, std::uint8_t value) {
    // While no voice can be heard a DRAM byte changes no frame, wherever it lands.
    if (!silent_ || !waiting_.empty()) catch_up(at_ps);
    const std::uint32_t address = dram_address_ & (dram_bytes - 1);
    dram_[address] = value;
    // Interpolation at the last byte reads on into the first.
    if (address == 0) dram_[dram_bytes] = value;
  }
  std::uint8_t read_dram() const { return dram_[dram_address_ & (dram_bytes - 1)]; }
  std::uint8_t status() const;

  // No voice can be heard until the next register write changes that.
  bool silent() const { return silent_; }

  // Inspection.
  const VoiceState& voice(int v) const { return voices_[static_cast<std::size_t>(v)]; }
  int active_voices() const { return active_voices_; }
  double rate_hz() const { return static_cast<double>(voice_frames_per_second) / active_voices_; }
  std::uint8_t reset_register() const { return reset_; }
  std::span<const std::uint8_t> dram() const { return {dram_.data(), dram_bytes}; }

  // Frames rendered since power-on, and the virtual time of the next one.
  std::int64_t frames_rendered() const { return frames_total_; }
  TimePs next_frame_ps() const { return frame_time_ps(stretch_frames_); }

  // Render `frames` frames now, ignoring time (benchmarks and chip tests drive the chip
  // frame by frame this way; the card always goes through catch_up).
  void render_frames(std::int64_t frames);

 private:
  // Whether the selected register's data writes change what the voices sound: the
  // voice registers, the active voice count and reset. The rest (DRAM address, DMA,
  // timers, sampling) only store a value.
  bool selected_register_shapes_output() const {
    return register_select_ <= reg_active_voices || register_select_ == reg_reset;
  }
  // Renders what falls before `at_ps` when a data write is about to change the sound.
  void catch_up_before_data_write(TimePs at_ps) {
    if (selected_register_shapes_output()) catch_up(at_ps);
  }
  // A data write to a voice register: it waits (or, without deferred writes, renders
  // what falls before it and is applied at once).
  enum class Lane : std::uint8_t { high, low, word };
  struct WaitingWrite {
    std::int64_t frame;  // of this stretch: the write lands before it
    std::uint16_t value;
    std::uint8_t voice_select;
    std::uint8_t register_select;
    Lane lane;
  };
  bool voice_register_selected() const { return register_select_ < reg_active_voices; }
  void wait_or_apply(TimePs at_ps, Lane lane, std::uint16_t value);
  void apply(const WaitingWrite& w);
  void apply_lane(Lane lane, std::uint16_t value);
  // Frames of this stretch that start before `at_ps`.
  std::int64_t due_frames(TimePs at_ps);
  // Renders up to frame `frames` of this stretch, applying what waits up to there.
  void render_due(std::int64_t frames);
  // The data lanes once caught up.
  void data_high(std::uint8_t value);
  void data_word(std::uint16_t value);
  // A data write, 8-bit or whole 16-bit, to the selected voice's or a global register.
  void write_register(std::uint8_t reg, std::uint16_t value);
  void write_voice_register(VoiceState& v, std::uint8_t reg, std::uint16_t value);
  void write_global_register(std::uint8_t reg, std::uint16_t value);
  void enter_reset();
  void set_active_voices(int n);
  std::uint16_t register_value() const;
  TimePs frame_time_ps(std::int64_t k) const;
  // Renders `frames` frames, applying the writes that wait up to its end.
  void render_block(int frames);
  void update_silence();

  ChipOutput own_output_;
  std::array<VoiceState, voice_count> voices_{};
  ZeroedBytes dram_;  // 1 MB, then a copy of byte 0 and padding for vector reads
  std::uint8_t voice_select_ = 0;
  std::uint8_t register_select_ = 0;
  std::uint32_t dram_address_ = 0;
  std::uint8_t reset_ = 0;  // power-on: held in reset, output off
  std::array<std::uint8_t, 0x50> global_{};  // the stored-only global registers
  int active_voices_ = min_active_voices;
  // No active voice can be heard before the next register write: every one stands at
  // level 0 with its ramp stopped.
  bool silent_ = true;

  // Frame k of the current stretch (frames at the current rate) starts at
  // stretch_base_ps_ + k x n x 10^12 / 617400 ps.
  TimePs stretch_base_ps_ = 0;
  std::int64_t stretch_frames_ = 0;
  // The frames due at the last time asked, and the times between which the answer
  // stands: every port access asks, and the answer mostly stays.
  std::int64_t due_cached_ = 0;
  TimePs due_after_ps_ = 0;   // the answer holds for a time after this ...
  TimePs due_until_ps_ = -1;  // ... up to and including this; -1: nothing cached
  bool deferred_writes_ = false;
  // Voice register writes not yet applied, in order; `waiting_next_` is the first.
  std::vector<WaitingWrite> waiting_;
  std::size_t waiting_next_ = 0;
  // Per voice, the waiting writes of the block being rendered: their indices, in order.
  std::array<std::vector<std::uint32_t>, voice_count> writes_of_voice_{};
  // False only while no voice's interrupt is pending: a pending bit is set only by the
  // mixer (a wave boundary or a ramp's end), and the status read clears this again once
  // it finds the bits all clear.
  mutable bool irq_pending_possible_ = false;
  std::int64_t frames_total_ = 0;

  // Mixing scratch, one block at a time.
  static constexpr int block_frames = mix_block_frames;
  std::array<float, block_frames> mix_left_{};
  std::array<float, block_frames> mix_right_{};
  MixScratch scratch_;
};

}  // namespace pc::gf1
