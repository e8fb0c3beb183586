// The UltraSound card in a machine: its ports at the base, and register writes landing
// on the output frame their bus cycle falls in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pc/dos.h"
#include "pc/gf1/gf1.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;
using namespace pc::gf1;

struct FrameSink final : pc::AudioSink {
  std::vector<std::int16_t> samples;
  std::vector<double> rates;
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double rate_hz) override {
    samples.insert(samples.end(), interleaved.begin(), interleaved.end());
    rates.push_back(rate_hz);
  }
  std::size_t frames() const { return samples.size() / 2; }
};

pc::MachineConfig card_at(std::uint16_t base) {
  pc::MachineConfig c;
  c.gus_port = base;
  return c;
}

void write8(pc::Cpu& cpu, std::uint16_t base, std::uint8_t reg, std::uint8_t value) {
  cpu.out8(static_cast<std::uint16_t>(base + 0x103), reg);
  cpu.out8(static_cast<std::uint16_t>(base + 0x105), value);
}
void write16(pc::Cpu& cpu, std::uint16_t base, std::uint8_t reg, std::uint16_t value) {
  cpu.out8(static_cast<std::uint16_t>(base + 0x103), reg);
  cpu.out16(static_cast<std::uint16_t>(base + 0x104), value);
}

// Given a card at each base, the voice, register, data and DRAM ports act at that base
// and nowhere else.
TEST(Gf1Card, DecodesItsPortsAtItsBase) {
  for (std::uint16_t base : {std::uint16_t{0x220}, std::uint16_t{0x240}, std::uint16_t{0x2F0}}) {
    HarnessMachine h(card_at(base));
    std::uint8_t read_back = 0, dram_back = 0, open_bus = 0;
    h.run([&](pc::Cpu& cpu) {
      cpu.out8(base, 0x09);  // mix control
      cpu.out8(static_cast<std::uint16_t>(base + 0x102), 9);
      write16(cpu, base, reg_frequency, 0x0800);
      write8(cpu, base, reg_pan, 3);
      // The same writes 0x10 above land nowhere.
      cpu.out8(static_cast<std::uint16_t>(base + 0x112), 9);
      cpu.out8(static_cast<std::uint16_t>(base + 0x113), reg_pan);
      cpu.out8(static_cast<std::uint16_t>(base + 0x115), 12);
      write16(cpu, base, reg_dram_address_low, 0x1234);
      write8(cpu, base, reg_dram_address_high, 0x05);
      cpu.out8(static_cast<std::uint16_t>(base + 0x107), 0x77);
      cpu.out8(static_cast<std::uint16_t>(base + 0x103), reg_pan | reg_read_flag);
      read_back = cpu.in8(static_cast<std::uint16_t>(base + 0x105));
      dram_back = cpu.in8(static_cast<std::uint16_t>(base + 0x107));
      open_bus = cpu.in8(static_cast<std::uint16_t>(base + 0x0F0));
      cpu.dos().terminate(0);
    });
    const auto& chip = h.machine().gus()->chip();
    EXPECT_EQ(h.machine().gus()->mix_control(), 0x09) << std::hex << base;
    EXPECT_EQ(chip.voice(9).frequency, 0x0800) << std::hex << base;
    EXPECT_EQ(chip.voice(9).pan, 3) << std::hex << base;
    EXPECT_EQ(read_back, 3) << std::hex << base;
    EXPECT_EQ(h.machine().gus()->dram()[0x51234], 0x77) << std::hex << base;
    EXPECT_EQ(dram_back, 0x77) << std::hex << base;
    EXPECT_EQ(open_bus, 0xFF) << std::hex << base;
  }
}

// Given a stopped voice on a known byte, when the program raises its volume at virtual
// time t, then the first frame heard louder is frame ceil(t x 617400 / (14 x 10^12)):
// every frame before t was rendered with the old state.
TEST(Gf1Card, AWriteLandsOnTheFrameItsBusCycleFallsIn) {
  for (int idle_reads : {0, 17, 333, 4000}) {
    HarnessMachine h(card_at(0x240));
    FrameSink sink;
    h.machine().add_audio_sink(&sink);
    pc::TimePs written_at_ps = 0;
    h.run([&](pc::Cpu& cpu) {
      write8(cpu, 0x240, reg_reset, 0x07);
      cpu.out8(0x240, 0x09);
      write16(cpu, 0x240, reg_dram_address_low, 0);
      write8(cpu, 0x240, reg_dram_address_high, 0);
      cpu.out8(0x347, 100);
      cpu.out8(0x342, 0);
      write8(cpu, 0x240, reg_voice_control, control_stopped | control_stop);
      for (int i = 0; i < idle_reads; ++i) static_cast<void>(cpu.in8(0x61));
      cpu.out8(0x343, reg_current_volume);
      written_at_ps = cpu.now_ps();  // the data write's bus cycle starts here
      cpu.out16(0x344, 0xFFF0);
      for (int i = 0; i < 200; ++i) static_cast<void>(cpu.in8(0x61));
      cpu.dos().terminate(0);
    });
    const auto first_loud =
        static_cast<std::size_t>((static_cast<pc::Int128>(written_at_ps) * 617400 + 14 * pc::ps_per_second - 1) /
                                 (14 * pc::Int128{pc::ps_per_second}));
    ASSERT_GT(sink.frames(), first_loud + 1);

    EXPECT_EQ(sink.samples[2 * (first_loud - 1)], 0) << "idle " << idle_reads;
    EXPECT_NE(sink.samples[2 * first_loud], 0) << "idle " << idle_reads;
  }
}

// Given a voice holding a steady level, the board's line out passes it only while the
// mix latch has it on: power-on has it off, and each mix write takes effect on the
// output frame its bus cycle falls in. The line output's coupling turns each switch
// into a step of the held level, up or down, on exactly that frame.
TEST(Gf1Card, TheMixLatchSwitchesTheLineOutOnItsFrame) {
  HarnessMachine h(card_at(0x240));
  FrameSink sink;
  h.machine().add_audio_sink(&sink);
  std::vector<pc::TimePs> switched_at_ps;
  h.run([&](pc::Cpu& cpu) {
    write8(cpu, 0x240, reg_reset, 0x07);
    write16(cpu, 0x240, reg_dram_address_low, 0);
    write8(cpu, 0x240, reg_dram_address_high, 0);
    cpu.out8(0x347, 100);
    cpu.out8(0x342, 0);
    write16(cpu, 0x240, reg_current_volume, 0xFFF0);
    write8(cpu, 0x240, reg_voice_control, control_stopped | control_stop);
    for (std::uint8_t mix : {std::uint8_t{0x09}, std::uint8_t{0x0B}, std::uint8_t{0x09}}) {
      for (int i = 0; i < 500; ++i) static_cast<void>(cpu.in8(0x61));
      switched_at_ps.push_back(cpu.now_ps());  // the mix write's bus cycle starts here
      cpu.out8(0x240, mix);
    }
    for (int i = 0; i < 500; ++i) static_cast<void>(cpu.in8(0x61));
    cpu.dos().terminate(0);
  });
  auto frame_of = [](pc::TimePs t) {
    return static_cast<std::size_t>((static_cast<pc::Int128>(t) * 617400 + 14 * pc::ps_per_second - 1) /
                                    (14 * pc::Int128{pc::ps_per_second}));
  };
  ASSERT_EQ(switched_at_ps.size(), 3u);
  const std::size_t on = frame_of(switched_at_ps[0]);
  const std::size_t off = frame_of(switched_at_ps[1]);
  const std::size_t on_again = frame_of(switched_at_ps[2]);
  ASSERT_GT(sink.frames(), on_again + 1);
  const auto left = [&](std::size_t frame) { return static_cast<int>(sink.samples[2 * frame]); };
  const int held = left(on);
  EXPECT_EQ(left(on - 1), 0) << "off from power-on";
  EXPECT_GT(held, 1000);
  for (const std::size_t step : {off, on_again}) {
    // Nothing moves on the frame before the switch, everything on its frame.
    EXPECT_LT(std::abs(left(step - 1) - left(step - 2)), held / 10) << step;
    EXPECT_GT(std::abs(left(step) - left(step - 1)), held / 2) << step;
  }
  EXPECT_LT(left(off), left(off - 1)) << "switched off: the level steps down";
  EXPECT_GT(left(on_again), left(on_again - 1)) << "switched on again: up";
}

// When the run ends the card's output is rendered up to that moment and handed on.
TEST(Gf1Card, OutputReachesTheSinksUpToTheEndOfTheRun) {
  HarnessMachine h(card_at(0x240));
  FrameSink sink;
  h.machine().add_audio_sink(&sink);
  auto run = h.run([&](pc::Cpu& cpu) {
    for (int i = 0; i < 100000; ++i) static_cast<void>(cpu.in8(0x61));  // 0.1 s
    cpu.dos().terminate(0);
  });
  const auto expected =
      static_cast<std::size_t>((static_cast<pc::Int128>(run.result.ended_at_ps) * 617400 + 14 * pc::ps_per_second - 1) /
                               (14 * pc::Int128{pc::ps_per_second}));
  EXPECT_EQ(sink.frames(), expected);
  for (double r : sink.rates) EXPECT_EQ(r, 44100.0);
}

// Given a host that plays the output as it comes (asking for it every 5 ms), the output
// flows that often even when the program writes nothing to the card.
TEST(Gf1Card, AFlushIntervalHandsOutputOnWhileTheProgramIsQuiet) {
  pc::MachineConfig c = card_at(0x240);
  c.audio_flush_interval_ps = 5 * pc::ps_per_ms;
  HarnessMachine h(std::move(c));
  FrameSink sink;
  h.machine().add_audio_sink(&sink);
  std::vector<std::size_t> seen;
  h.run([&](pc::Cpu& cpu) {
    const pc::TimePs until = cpu.now_ps() + 60 * pc::ps_per_ms;
    while (cpu.now_ps() < until) {
      static_cast<void>(cpu.in8(0x3DA));  // waits for the beam: sleeps to the next event
      static_cast<void>(cpu.in8(0x3DA));
      seen.push_back(sink.frames());
    }
    cpu.dos().terminate(0);
  });
  ASSERT_FALSE(seen.empty());
  // 60 ms is 2646 frames; by the end well over half of them were handed on before the
  // program stopped, in several blocks.
  EXPECT_GT(seen.back(), 2646u / 2);
  EXPECT_GT(sink.rates.size(), 4u);
}

}  // namespace
