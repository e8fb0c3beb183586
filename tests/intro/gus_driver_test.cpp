// The intro's UltraSound driver seen through the bus trace and the card it drives:
// ULTRASND, reset, silence and the sample upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "intro/gus/card.h"
#include "intro/program.h"
#include "pc/dos.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;
using testing_support::trace_lines;

pc::MachineConfig config_with(std::vector<std::string> environment, std::optional<std::uint16_t> gus_port = 0x240,
                              bool trace_reads = false) {
  pc::MachineConfig c;
  c.environment = std::move(environment);
  c.gus_port = gus_port;
  c.trace_reads = trace_reads;
  return c;
}

// Trace lines without their time stamps (and without read values, which mean nothing
// to the driver), for the events given.
std::vector<std::string> bus_events(const std::string& trace,
                                    const std::vector<std::string>& events = {"out8", "out16", "in8"}) {
  std::vector<std::string> out;
  for (const std::string& line : trace_lines(trace, events)) {
    std::string event = line.substr(line.find(' ') + 1);
    if (event.rfind("in8 ", 0) == 0) event = event.substr(0, event.rfind(' '));
    out.push_back(event);
  }
  return out;
}

using testing_support::hex;

// Expected bus lines of the driver's operations at a given base.
struct Expect {
  std::uint16_t base;
  std::vector<std::string> lines;
  void out8(std::uint16_t offset, unsigned v) {
    lines.push_back("out8 " + hex(static_cast<unsigned>(base + offset), 4) + " " + hex(v, 2));
  }
  void out16(std::uint16_t offset, unsigned v) {
    lines.push_back("out16 " + hex(static_cast<unsigned>(base + offset), 4) + " " + hex(v, 4));
  }
  void write8(unsigned reg, unsigned v) {
    out8(0x103, reg);
    out8(0x105, v);
  }
  void write16(unsigned reg, unsigned v) {
    out8(0x103, reg);
    out16(0x104, v);
  }
  void delay() {
    for (int i = 0; i < 6; ++i) lines.push_back("in8 " + hex(base + 6u, 4));
  }
};

// Runs `body` as a program on `h` and ends it.
template <class F>
testing_support::CapturedRun run_program(HarnessMachine& h, F body) {
  return h.run([&](pc::Cpu& cpu) {
    intro::Program p(cpu);
    body(p);
    cpu.dos().terminate(0);
  });
}

// ULTRASND: the first string whose nine bytes are "ULTRASND=" gives the port from its
// value's second character, 0x200 + 16 x (c AND 0x0F), unvalidated.
TEST(GusConfig, UltrasndGivesThePortFromTheValuesSecondCharacter) {
  struct Case {
    std::vector<std::string> environment;
    bool found;
    std::uint16_t port;
  };
  const std::vector<std::string> others = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;C:\\GUS", "PROMPT=$P$G",
                                           "ULTRADIR=C:\\ULTRASND", "BLASTER=A220 I5 D1"};
  auto after_others = [&](std::string s) {
    auto env = others;
    env.push_back(std::move(s));
    return env;
  };
  const Case cases[] = {
      {after_others("ULTRASND=240,3,3,5,5"), true, 0x240},
      {{"ULTRASND=260,1,1,7,7"}, true, 0x260},
      {{"ULTRASND=200"}, true, 0x200},
      {{"ULTRASND=2A0,3,3,5,5"}, true, 0x210},          // 'A' is 0x41: 0x200 + 0x10
      {{"ULTRASND=250,Z,Q,!,?"}, true, 0x250},          // the DMA and IRQ fields change nothing
      {{"ULTRASND=2"}, true, 0x200},                    // the second character is the NUL
      {{"ULTRASND=240", "ULTRASND=260"}, true, 0x240},  // the first one counts
      {{"ultrasnd=240,3,3,5,5"}, false, 0},
      {{"ULTRASND 240"}, false, 0},
      {{"XULTRASND=240"}, false, 0},
      {others, false, 0},
      {{}, false, 0},
  };
  for (const Case& k : cases) {
    HarnessMachine h(config_with(k.environment, 0x240, true));
    bool found = false;
    std::uint16_t port = 0;
    auto run = run_program(h, [&](intro::Program& p) {
      p.card.card_base_port = 0x1234;  // left alone when no card is found
      found = intro::read_card_config(p);
      port = p.card.card_base_port;
    });
    const std::string name = k.environment.empty() ? "(empty)" : k.environment.back();
    EXPECT_EQ(found, k.found) << name;
    EXPECT_EQ(port, k.found ? k.port : 0x1234) << name;
    EXPECT_TRUE(bus_events(run.trace).empty()) << name << ": no port is touched";
  }
}

// card_reset: every step in order, each voice its four writes, voice 0 included.
TEST(GusReset, ResetWritesEveryStepInOrder) {
  HarnessMachine h(config_with({"ULTRASND=240,3,3,5,5"}, 0x240, true));
  auto run = run_program(h, [](intro::Program& p) {
    ASSERT_TRUE(intro::read_card_config(p));
    intro::card_reset(p);
  });
  Expect e{0x240, {}};
  e.write8(0x4C, 0x00);
  e.delay();
  e.write8(0x4C, 0x01);
  e.write8(0x41, 0x00);
  e.write8(0x45, 0x00);
  e.out8(0x008, 0x04);
  e.out8(0x009, 0x00);
  e.write8(0x49, 0x00);
  e.write8(0x0E, 0xC0);
  for (int v = 31; v >= 0; --v) {
    e.out8(0x102, static_cast<unsigned>(v));
    e.write8(0x00, 0x03);
    e.write8(0x0D, 0x03);
  }
  e.write8(0x4C, 0x07);
  for (unsigned v = 0; v < 32; ++v) {
    e.out8(0x102, v);
    e.write8(0x06, 0x3F);
    e.write16(0x09, 0x0000);
  }
  EXPECT_EQ(bus_events(run.trace), e.lines);

  // And the card is left as the driver meant: every voice stopped and silent.
  const auto& chip = h.machine().gus()->chip();
  EXPECT_EQ(chip.reset_register(), 0x07);
  for (int v = 0; v < 32; ++v) {
    EXPECT_FALSE(chip.voice(v).moving()) << v;
    EXPECT_FALSE(chip.voice(v).ramping()) << v;
    EXPECT_EQ(chip.voice(v).level, 0) << v;
    EXPECT_EQ(chip.voice(v).ramp_rate, 0x3F) << v;
  }
}

// card_silence pulses the reset, unless there is no card: then no port at all.
TEST(GusReset, SilenceTouchesTheCardOnlyWhenThereIsOne) {
  struct Case {
    std::uint8_t sound_state;
    bool writes;
  };
  const Case cases[] = {{0xFF, false}, {0x00, true}, {0x01, true}, {0x81, true}};
  for (const Case& k : cases) {
    HarnessMachine h(config_with({"ULTRASND=260"}, 0x260, true));
    auto run = run_program(h, [&](intro::Program& p) {
      p.card.card_base_port = 0x260;
      p.run.SoundState = k.sound_state;
      intro::card_silence(p);
    });
    Expect e{0x260, {}};
    if (k.writes) {
      e.write8(0x4C, 0x00);
      e.delay();
      e.write8(0x4C, 0x07);
    }
    EXPECT_EQ(bus_events(run.trace), e.lines) << "SoundState " << int{k.sound_state};
  }
}

// Settled writes: write, delay, the same value to the same data port again.
TEST(GusRegisters, SettledWritesRepeatTheDataWriteAfterTheDelay) {
  HarnessMachine h(config_with({}, 0x240, true));
  auto run = run_program(h, [](intro::Program& p) {
    p.card.card_base_port = 0x240;
    intro::card_settled_write8(p, 0x00, 0x08);
    intro::card_settled_write16(p, 0x01, 0x1234);
  });
  Expect e{0x240, {}};
  e.write8(0x00, 0x08);
  e.delay();
  e.out8(0x105, 0x08);
  e.write16(0x01, 0x1234);
  e.delay();
  e.out16(0x104, 0x1234);
  EXPECT_EQ(bus_events(run.trace), e.lines);
}

// Uploads: back to back from 0, unsigned bytes flipped, signed unchanged.
TEST(GusUpload, SamplesLandBackToBackWithUnsignedBytesFlipped) {
  HarnessMachine h(config_with({"ULTRASND=240"}));
  const std::vector<std::uint8_t> first = {0x00, 0x80, 0xFF, 0x7F, 0x12};
  const std::vector<std::uint8_t> second = {0x00, 0x80, 0xFF, 0x7F};
  std::vector<std::uint32_t> starts;
  std::uint32_t pointer_after = 0;
  run_program(h, [&](intro::Program& p) {
    ASSERT_TRUE(intro::read_card_config(p));
    starts.push_back(p.card.dram_pointer);
    intro::upload_samples(p, first, static_cast<std::uint16_t>(first.size()), intro::SampleFormat::unsigned_8bit);
    starts.push_back(p.card.dram_pointer);
    intro::upload_samples(p, second, static_cast<std::uint16_t>(second.size()), intro::SampleFormat::signed_8bit);
    pointer_after = p.card.dram_pointer;
  });
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 5}));
  EXPECT_EQ(pointer_after, 9u);
  const auto dram = h.machine().gus()->dram();
  const std::vector<std::uint8_t> expected = {0x80, 0x00, 0x7F, 0xFF, 0x92, 0x00, 0x80, 0xFF, 0x7F, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(dram.begin(), dram.begin() + 10), expected);
}

// Every byte is five port accesses with the address written anew; only 20 bits reach
// the card.
TEST(GusUpload, PokeWritesTheAddressEveryTime) {
  HarnessMachine h(config_with({}));
  auto run = run_program(h, [](intro::Program& p) {
    p.card.card_base_port = 0x240;
    intro::dram_poke(p, 0x1ABCDE, 0x5A);
    intro::dram_poke(p, 0x00000F, 0xA5);
  });
  Expect e{0x240, {}};
  e.write16(0x43, 0xBCDE);
  e.write8(0x44, 0x0A);
  e.out8(0x107, 0x5A);
  e.write16(0x43, 0x000F);
  e.write8(0x44, 0x00);
  e.out8(0x107, 0xA5);
  EXPECT_EQ(bus_events(run.trace), e.lines);
  EXPECT_EQ(h.machine().gus()->dram()[0xABCDE], 0x5A);
  EXPECT_EQ(h.machine().gus()->dram()[0x0000F], 0xA5);
}

// The largest piece: 65535 bytes move the pointer by 65535, the last at a + 65534,
// with no regard for 256 KB banks.
TEST(GusUpload, LargestPieceAdvancesThePointerByItsCount) {
  pc::MachineConfig c = config_with({});
  HarnessMachine h(std::move(c));
  std::vector<std::uint8_t> piece(65535, 0x11);
  piece.back() = 0x33;
  std::uint32_t pointer_after = 0;
  run_program(h, [&](intro::Program& p) {
    p.card.card_base_port = 0x240;
    p.card.dram_pointer = 0x3FFFF - 10;  // straddles the first bank boundary
    intro::upload_samples(p, piece, 65535, intro::SampleFormat::signed_8bit);
    pointer_after = p.card.dram_pointer;
  });
  EXPECT_EQ(pointer_after, 0x3FFFFu - 10 + 65535);
  const auto dram = h.machine().gus()->dram();
  EXPECT_EQ(dram[0x3FFFF - 10], 0x11);
  EXPECT_EQ(dram[0x3FFFF - 10 + 65534], 0x33);
  EXPECT_EQ(dram[0x3FFFF - 10 + 65535], 0x00);
}

// A short program of the driver's: reset, one sample uploaded, a voice started on it.
void play_a_tone(intro::Program& p) {
  if (!intro::read_card_config(p)) return;
  intro::card_reset(p);
  std::vector<std::uint8_t> sample(64);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i < 32 ? 0xF0 : 0x10);
  intro::upload_samples(p, sample, 64, intro::SampleFormat::unsigned_8bit);
  intro::card_write8(p, intro::reg_active_voices, 0xC0 + 13);
  intro::card_out8(p, intro::port_mix_control, intro::mix_line_out_latches_on);
  intro::card_select_voice(p, 0);
  intro::card_write16(p, intro::reg_frequency, 1024);
  intro::card_write16(p, intro::reg_start_high, 0);
  intro::card_write16(p, intro::reg_start_low, 0);
  intro::card_write16(p, intro::reg_end_high, 0);
  intro::card_write16(p, intro::reg_end_low, 63 << 9);
  intro::card_write16(p, intro::reg_current_high, 0);
  intro::card_write16(p, intro::reg_current_low, 0);
  intro::card_write16(p, intro::reg_current_volume, 0xF000);
  intro::card_write8(p, intro::reg_pan, 7);
  intro::card_settled_write8(p, intro::reg_voice_control, 0x08);
  for (int i = 0; i < 5000; ++i) static_cast<void>(p.machine.in8(0x61));  // about 5 ms
  p.run.SoundState = 1;
  intro::card_silence(p);
}

struct LoudestSink final : pc::AudioSink {
  int peak = 0;
  std::int64_t frames = 0;
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double) override {
    for (std::int16_t s : interleaved) peak = std::max(peak, std::abs(int{s}));
    frames += static_cast<std::int64_t>(interleaved.size() / 2);
  }
};

// With ULTRASND pointing at 260 and the card at 240, the program does exactly what it
// does with the card at 260, and nothing is heard or stored.
TEST(GusConfig, WrongPortRunsAsWithACardAndIsSilent) {
  struct Result {
    std::string trace;
    int peak;
    std::int64_t frames;
    bool dram_empty;
  };
  auto run_at = [](std::uint16_t card_port) {
    HarnessMachine h(config_with({"ULTRASND=260,3,3,5,5"}, card_port));
    LoudestSink sink;
    h.machine().add_audio_sink(&sink);
    auto run = run_program(h, play_a_tone);
    const auto dram = h.machine().gus()->dram();
    return Result{run.trace, sink.peak, sink.frames,
                  std::all_of(dram.begin(), dram.end(), [](auto b) { return b == 0; })};
  };
  const Result matching = run_at(0x260);
  const Result wrong = run_at(0x240);
  EXPECT_EQ(wrong.trace, matching.trace);
  EXPECT_GT(matching.peak, 1000) << "the matching card is heard";
  EXPECT_FALSE(matching.dram_empty);
  EXPECT_EQ(wrong.peak, 0);
  EXPECT_TRUE(wrong.dram_empty);
  EXPECT_EQ(wrong.frames, matching.frames) << "the card renders its silence all the same";
}

}  // namespace
