// The UltraSound card on the ISA bus: decodes the ports at its base and forwards them
// to the GF1 chip, bringing the chip's output up to the bus cycle's virtual time first,
// and hands the chip's output through its line output to every audio sink of the
// machine.
//
// With threads (fast runs), that is a pipeline: the machine's thread notes each write to
// the chip with its bus time; the chip's thread applies them in order at those times
// and plans each block of frames (its voices' state noted at its start, then moved on
// without a sample mixed); two mixing threads mix the planned blocks in turns from
// their noted state; the output thread takes them in order through the line output and
// the 16-bit stage to the sinks (work_thread.h, block_pipeline.h). Mixing depends on
// nothing but the writes and their times, so the sound is the same bytes, in the same
// blocks, as on one thread. The sinks are then called on the output thread, one call
// at a time; every call has happened by the time flush_output() returns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/clock.h"
#include "pc/gf1/gf1.h"
#include "pc/gf1/block_pipeline.h"
#include "pc/gf1/chip_output.h"
#include "pc/gf1/chip_write.h"
#include "pc/gf1/work_thread.h"
#include "pc/gf1/output_stage.h"
#include "pc/port_bus.h"

namespace pc {

class GusCard final : public PortDevice, private AudioSink, private gf1::BlockPlanner {
 public:
  static constexpr std::uint32_t dram_bytes = gf1::dram_bytes;

  // Port offsets from the base.
  static constexpr std::uint16_t port_mix_control = 0x000;      // board mixer: line in/out, mic, latches
  static constexpr std::uint16_t port_status = 0x006;           // IRQ status
  static constexpr std::uint16_t port_timer_index = 0x008;      // AdLib-compatible timer index
  static constexpr std::uint16_t port_timer_data = 0x009;       // AdLib-compatible timer data
  static constexpr std::uint16_t port_voice_select = 0x102;     // voice the voice registers act on
  static constexpr std::uint16_t port_register_select = 0x103;  // register the data ports act on
  static constexpr std::uint16_t port_data_low = 0x104;         // 16-bit data, or its low byte
  static constexpr std::uint16_t port_data_high = 0x105;        // 8-bit data, or a 16-bit register's high byte
  static constexpr std::uint16_t port_dram_data = 0x107;        // DRAM byte at the address in 0x43/0x44

  // Mix control, the board's latch at the base port: its line-out switch sits between
  // the chip's DAC and the line output's coupling.
  static constexpr std::uint8_t mix_line_in_off = 0x01;
  static constexpr std::uint8_t mix_line_out_off = 0x02;
  static constexpr std::uint8_t mix_mic_on = 0x04;
  static constexpr std::uint8_t mix_latches_on = 0x08;

  // `sinks` is the machine's list of receivers, read each time output is handed on.
  // `threads`: mix, and take the mix to the sinks, on threads of their own.
  GusCard(Clock& clock, std::uint16_t base_port, const std::vector<AudioSink*>& sinks, bool threads = false);
  GusCard(const GusCard&) = delete;  // the chip keeps a pointer to the output stage
  GusCard& operator=(const GusCard&) = delete;
  ~GusCard() override;

  std::uint16_t base_port() const { return base_; }
  std::span<const std::uint8_t> dram() const { return chip().dram(); }
  std::uint8_t mix_control() const { return mix_control_; }
  // The chip as every write so far has left it, its output so far handed on (but not
  // brought up to now).
  const gf1::Gf1& chip() const;
  gf1::Gf1& chip();

  // Render the output up to now and hand it all on: periodically in realtime mode, and
  // once when the machine stops.
  void flush_output();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;
  void write16(std::uint16_t port, std::uint16_t value) override;

 private:
  void audio(TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;
  gf1::PlannedBlock& next_block() override;
  void block_planned() override;
  void flush() override;
  void before_dram_write() override;
  // Mixed blocks through the line output, as the mix latch stood when each was planned;
  // on the output thread.
  void play(gf1::PipelineBlock& blocks);
  // Hands the blocks planned so far to the pipeline.
  void send_planned() const;
  // A cycle for the chip: applied now, or queued for the chip's thread. While the chip
  // is this thread's and silent (a sample upload, the set-up before a song) there is
  // nothing to mix, and applying costs less than queueing; the first write after which
  // a voice can be heard hands the chip over.
  void submit(gf1::ChipWrite::Kind kind, std::uint16_t value) {
    if (!chip_is_here_) {
      queue(kind, value);
      return;
    }
    apply(kind, clock_.now_ps(), value);
    if (mixing_ && !chip_.silent()) chip_is_here_ = false;
  }
  // Out of line, so the port handlers stay light for the writes applied here.
  [[gnu::noinline]] void queue(gf1::ChipWrite::Kind kind, std::uint16_t value) {
    mixing_->add({clock_.now_ps(), value, voice_select_, register_select_, kind});
  }
  // A write to the chip under the selects it already has.
  void apply(gf1::ChipWrite::Kind kind, TimePs at_ps, std::uint16_t value);
  // Selects follow the program's at once while the chip is here; with the mixing
  // thread, every write carries them.
  void select_voice(std::uint8_t voice) {
    voice_select_ = voice;
    if (chip_is_here_) chip_.select_voice(voice);
  }
  void select_register(std::uint8_t reg) {
    register_select_ = reg;
    if (chip_is_here_) chip_.select_register(reg);
  }
  // Waits for the chip's thread to apply what is queued; the chip is then this thread's.
  void own_chip() const {
    if (mixing_ && !chip_is_here_) {
      mixing_->drain();
      chip_is_here_ = true;
    }
    chip_.select_voice(voice_select_);
    chip_.select_register(register_select_);
  }
  // Waits until every block planned so far has been mixed and handed on.
  void settle_output() const {
    if (!pipeline_) return;
    send_planned();
    pipeline_->drain();
  }
  // Follows which voices may raise an interrupt, from the data a write puts in the
  // selected register: while none may, read8() answers the status port itself.
  void note_interrupt_enables(std::uint8_t value) {
    if (register_select_ == gf1::reg_voice_control || register_select_ == gf1::reg_ramp_control ||
        register_select_ == gf1::reg_reset)
      note_control_write(value);
  }
  void note_control_write(std::uint8_t value);

  Clock& clock_;
  std::uint16_t base_;
  const std::vector<AudioSink*>& sinks_;
  // The chip is the chip's thread's while writes are queued, the line output and what
  // follows it the output thread's while blocks are; what the machine's thread changes
  // with every write lies on cache lines apart from them.
  alignas(64) mutable gf1::Gf1 chip_;
  // The mix latch's line-out switch, as the writes applied so far have left it.
  bool line_connected_ = false;
  // The line output's coupling: everything heard passes it, switched by the mix latch.
  alignas(64) gf1::OutputStage line_output_;
  // The output thread's way to the sinks (without threads the chip's own is used).
  gf1::ChipOutput output_;
  // The selects as the program last set them; every write carries them to the chip.
  alignas(64) std::uint8_t voice_select_ = 0;
  std::uint8_t register_select_ = 0;
  // Voices whose wave or ramp interrupt is enabled: a voice raises its interrupt only
  // while the control register enables it, and writing that register clears what it
  // raised, so while no voice has one enabled the status reads 0 without the chip.
  std::uint32_t wave_interrupt_voices_ = 0;
  std::uint32_t ramp_interrupt_voices_ = 0;
  // Nothing is queued and the chip is this thread's to use (always, without a mixing
  // thread).
  mutable bool chip_is_here_ = true;
  // Power-on: line in and line out switched off.
  std::uint8_t mix_control_ = mix_line_in_off | mix_line_out_off;
  std::uint8_t timer_index_ = 0;
  std::array<std::uint8_t, 8> timer_registers_{};
  mutable gf1::PipelineBlock* planning_ = nullptr;  // the pipeline place being filled, if any
  // Last, each stopping before what it works on goes: the chip's thread before the
  // block pipeline it feeds.
  std::unique_ptr<gf1::BlockPipeline> pipeline_;
  std::unique_ptr<gf1::WorkThread<gf1::ChipWrite, 1u << 14, 64>> mixing_;
};

}  // namespace pc
