// The card's voice register writes wait and are applied at their frames when a block is
// mixed, each voice over the block in turn: that changes nothing a program or a listener
// can tell. A busy program gives the same sound, in the same stretches at the same rates
// and times, and the same reads, as with every write applied at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "pc/dos.h"
#include "pc/gf1/gf1.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;
using namespace pc::gf1;

// What the sinks heard: the frames one after the other, and where each stretch at one
// rate began.
struct Heard {
  std::vector<std::int16_t> samples;
  std::vector<std::pair<pc::TimePs, double>> stretches;
  std::vector<std::uint8_t> reads;
  bool operator==(const Heard&) const = default;
};

struct HeardSink final : pc::AudioSink {
  Heard* heard = nullptr;
  std::size_t frames = 0;
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override {
    if (heard->stretches.empty() || heard->stretches.back().second != rate_hz) heard->stretches.push_back({at_ps, rate_hz});
    heard->samples.insert(heard->samples.end(), interleaved.begin(), interleaved.end());
    frames += interleaved.size() / 2;
  }
};

constexpr std::uint16_t base = 0x240;

void write8(pc::Cpu& cpu, std::uint8_t reg, std::uint8_t value) {
  cpu.out8(base + 0x103, reg);
  cpu.out8(base + 0x105, value);
}
void write16(pc::Cpu& cpu, std::uint8_t reg, std::uint16_t value) {
  cpu.out8(base + 0x103, reg);
  cpu.out16(base + 0x104, value);
}
void select_voice(pc::Cpu& cpu, std::uint8_t voice) { cpu.out8(base + 0x102, voice); }
void poke(pc::Cpu& cpu, std::uint32_t address, std::uint8_t value) {
  write16(cpu, reg_dram_address_low, static_cast<std::uint16_t>(address));
  write8(cpu, reg_dram_address_high, static_cast<std::uint8_t>(address >> 16));
  cpu.out8(base + 0x107, value);
}
void set_address(pc::Cpu& cpu, std::uint8_t high_reg, std::uint32_t address) {
  write16(cpu, high_reg, static_cast<std::uint16_t>(address >> 7));
  write16(cpu, static_cast<std::uint8_t>(high_reg + 1), static_cast<std::uint16_t>((address & 0x7F) << 9));
}
void idle(pc::Cpu& cpu, int reads) {
  for (int i = 0; i < reads; ++i) static_cast<void>(cpu.in8(0x61));
}

// A program that uses every way a write or read reaches the chip: a sample upload, voices
// looping at several pitches with volume ramps, a change of the active voice count (the
// rate, and a flush), the mix latch, DRAM written while voices sound, a voice with its
// wave interrupt enabled (status reads that need the chip), and reads of a moving
// position. What it read comes back in `reads`.
pc::Program busy_program(std::vector<std::uint8_t>& reads) {
  return [&reads](pc::Cpu& cpu) {
    write8(cpu, reg_reset, 0x07);
    cpu.out8(base, 0x09);
    for (std::uint32_t i = 0; i < 4096; ++i) poke(cpu, i, static_cast<std::uint8_t>((i * 37) ^ (i >> 3)));
    for (std::uint8_t v = 0; v < 6; ++v) {
      select_voice(cpu, v);
      set_address(cpu, reg_start_high, 64u * v);
      set_address(cpu, reg_current_high, 64u * v);
      set_address(cpu, reg_end_high, 64u * v + 900 + 37u * v);
      write16(cpu, reg_frequency, static_cast<std::uint16_t>(0x0400 + 0x0180 * v));
      write8(cpu, reg_pan, static_cast<std::uint8_t>(2 * v + 1));
      write16(cpu, reg_current_volume, 0x0000);
      write8(cpu, reg_ramp_rate, static_cast<std::uint8_t>(0x08 + 0x40 * (v % 3)));
      write8(cpu, reg_ramp_start, 0x10);
      write8(cpu, reg_ramp_end, 0xE0);
      // Voice 5 raises its wave interrupt at each turn of its loop.
      write8(cpu, reg_voice_control, v == 5 ? control_loop | control_irq_enable : control_loop);
      write8(cpu, reg_ramp_control, 0x00);
      idle(cpu, 300);
    }
    for (int round = 0; round < 40; ++round) {
      select_voice(cpu, static_cast<std::uint8_t>(round % 6));
      write16(cpu, reg_frequency, static_cast<std::uint16_t>(0x0300 + 0x0123 * (round % 7)));
      if (round % 5 == 0) write8(cpu, reg_ramp_control, (round % 10 == 0) ? control_decreasing : 0x00);
      if (round == 10) write8(cpu, reg_active_voices, 0xC0 | 19);
      if (round == 25) write8(cpu, reg_active_voices, 0xC0 | 13);
      if (round == 15) cpu.out8(base, 0x0B);  // line out off
      if (round == 18) cpu.out8(base, 0x09);
      if (round % 8 == 3) poke(cpu, 200u + static_cast<std::uint32_t>(round), 0x7F);
      if (round % 6 == 2) {
        reads.push_back(cpu.in8(base + 0x006));  // status: voice 5's interrupt
        cpu.out8(base + 0x103, reg_irq_source);
        reads.push_back(cpu.in8(base + 0x105));
        select_voice(cpu, 5);
        write8(cpu, reg_voice_control, control_loop | control_irq_enable);  // clears it
        cpu.out8(base + 0x103, reg_current_low | reg_read_flag);
        reads.push_back(cpu.in8(base + 0x104));
      }
      idle(cpu, 14000 + 2113 * (round % 4));
    }
    cpu.dos().terminate(0);
  };
}

Heard run_busy(bool waiting_writes) {
  pc::MachineConfig config;
  config.gus_port = base;
  HarnessMachine h(config);
  h.machine().gus()->chip().set_deferred_writes(waiting_writes);
  Heard heard;
  HeardSink sink;
  sink.heard = &heard;
  h.machine().add_audio_sink(&sink);
  h.run(busy_program(heard.reads));
  return heard;
}

TEST(Gf1WaitingWrites, TheSameSoundAtTheSameTimesAndTheSameReads) {
  const Heard at_once = run_busy(false);
  ASSERT_EQ(at_once.reads.size(), 21u);
  ASSERT_EQ(at_once.stretches.size(), 3u) << "the rate changes twice";
  // The program is busy enough to mean something: its voices sound, its interrupt fires.
  std::size_t loud = 0;
  for (std::int16_t s : at_once.samples) loud += s > 1000 || s < -1000;
  EXPECT_GT(loud, 10000u);
  EXPECT_NE(at_once.reads[0] & 0x20, 0) << "the wave interrupt was pending";
  const Heard waiting = run_busy(true);
  EXPECT_EQ(waiting.reads, at_once.reads);
  EXPECT_EQ(waiting.stretches, at_once.stretches);
  ASSERT_EQ(waiting.samples.size(), at_once.samples.size());
  for (std::size_t i = 0; i < at_once.samples.size(); ++i) ASSERT_EQ(waiting.samples[i], at_once.samples[i]) << i;
}

}  // namespace
