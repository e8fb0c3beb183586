// The UltraSound card on the ISA bus: decodes the ports at its base and forwards them
// to the GF1 chip, bringing the chip's output up to the bus cycle's virtual time first,
// and hands the chip's output through its line output to every audio sink of the
// machine. All of it on the machine's thread: the chip's stream is brought up to date
// before a register change takes effect, as a chip's own does; its voice register writes
// wait, each noted with its frame, until a block is due or a read needs the chip.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/clock.h"
#include "pc/gf1/gf1.h"
#include "pc/gf1/output_stage.h"
#include "pc/port_bus.h"

namespace pc {

class GusCard final : public PortDevice, private AudioSink {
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
  GusCard(Clock& clock, std::uint16_t base_port, const std::vector<AudioSink*>& sinks);
  GusCard(const GusCard&) = delete;  // the chip keeps a pointer to the output stage
  GusCard& operator=(const GusCard&) = delete;
  ~GusCard() override = default;

  std::uint16_t base_port() const { return base_; }
  std::span<const std::uint8_t> dram() const { return chip_.dram(); }
  std::uint8_t mix_control() const { return mix_control_; }
  // The chip as every write so far has left it (its output not brought up to now).
  const gf1::Gf1& chip() const {
    chip_.settle();
    return chip_;
  }
  gf1::Gf1& chip() {
    chip_.settle();
    return chip_;
  }

  // Render the output up to now and hand it all on: periodically in realtime mode, and
  // once when the machine stops.
  void flush_output();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;
  void write16(std::uint16_t port, std::uint16_t value) override;

 private:
  void audio(TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;
  // Follows which voices may raise an interrupt, from the data a write puts in the
  // selected register: while none may, read8() answers the status port itself.
  void note_interrupt_enables(std::uint8_t value) {
    const std::uint8_t reg = chip_.register_select();
    if (reg == gf1::reg_voice_control || reg == gf1::reg_ramp_control || reg == gf1::reg_reset)
      note_control_write(value);
  }
  void note_control_write(std::uint8_t value);

  Clock& clock_;
  std::uint16_t base_;
  const std::vector<AudioSink*>& sinks_;
  // Settled by the inspection above: writes may wait in it.
  mutable gf1::Gf1 chip_;
  // The line output's coupling: everything heard passes it, switched by the mix latch.
  gf1::OutputStage line_output_;
  // Voices whose wave or ramp interrupt is enabled: a voice raises its interrupt only
  // while the control register enables it, and writing that register clears what it
  // raised, so while no voice has one enabled the status reads 0 without the chip.
  std::uint32_t wave_interrupt_voices_ = 0;
  std::uint32_t ramp_interrupt_voices_ = 0;
  // Power-on: line in and line out switched off.
  std::uint8_t mix_control_ = mix_line_in_off | mix_line_out_off;
  std::uint8_t timer_index_ = 0;
  std::array<std::uint8_t, 8> timer_registers_{};
};

}  // namespace pc
