// After Esc: the flash to white, the restored 80-cell screen with the signature, the
// empty line and the fade back, through the bus trace and the machine's state after it.
#include "adscroll/exit_flash.h"

#include <gtest/gtest.h>

#include "adscroll/screen_data.h"
#include "pc/dos.h"
#include "tests/adscroll/scroller_fixture.h"

namespace {

using namespace scroller_test;

constexpr int steps = 64;
constexpr unsigned entries = 64;

pc::MachineConfig esc_at(std::int64_t t_us) {
  pc::MachineConfig config;
  config.keys = {key_at_us(t_us, 0x01)};
  config.stop_at_ps = 20 * pc::ps_per_second;  // a hang shows as a time limit, not a stuck test
  return config;
}

// The trace from the read that saw Esc onwards.
std::vector<TraceLine> after_escape(const std::vector<TraceLine>& lines) {
  std::size_t last_key_read = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].is("in8", key_port)) last_key_read = i;
  return {lines.begin() + static_cast<std::ptrdiff_t>(last_key_read) + 1, lines.end()};
}

// The program's accesses without the BIOS timer interrupt that runs between them.
std::vector<TraceLine> program_only(std::vector<TraceLine> lines) {
  std::erase_if(lines, [](const TraceLine& l) { return l.event == "irq" || l.is("out8", 0x20); });
  return lines;
}

// Reads one step of either fade from `at`: for each entry a read and a write-back, then
// status reads ending in one with the retrace bit. Returns the time of that last read.
std::int64_t expect_fade_step(const std::vector<TraceLine>& l, std::size_t& at, int step) {
  for (unsigned k = 0; k < entries; ++k) {
    const char* shape[] = {"out8 03c7", "in8 03c9", "in8 03c9", "in8 03c9",
                           "out8 03c8", "out8 03c9", "out8 03c9", "out8 03c9"};
    for (const char* s : shape) {
      EXPECT_EQ(l.at(at).event + " " + l.at(at).fields.at(0), s) << "step " << step << " entry " << k;
      ++at;
    }
    EXPECT_EQ(l.at(at - 8).value(), k);
    EXPECT_EQ(l.at(at - 4).value(), k);
  }
  for (;;) {
    const TraceLine& s = l.at(at++);
    EXPECT_TRUE(s.is("in8", status)) << "step " << step << ": " << s.text;
    if ((s.value() & 0x08) != 0) return s.t_us;
  }
}

// Given Esc seen by the loop, then the accesses that follow are, in order: the save of
// entries 0 to 63, 64 flash steps of one retrace each, the 80-cell layout, the cursor,
// the empty line, 64 fade steps of one retrace each, and the end with exit code 0.
TEST(ExitFlash, FollowsEscInItsOrderOneRetracePerStep) {
  ScrollerMachine m(esc_at(700'000));
  const pc::RunResult r = m.run();
  EXPECT_EQ(r.reason, pc::StopReason::program_exit);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(m.standard_output(), "\r\n");

  const auto l = program_only(after_escape(parse_trace(m.trace())));
  std::size_t at = 0;
  for (unsigned k = 0; k < entries; ++k) {
    char index_write[16];
    std::snprintf(index_write, sizeof index_write, "out8 03c7 %02x", k);
    EXPECT_EQ(l.at(at).text, index_write);
    for (int c = 1; c <= 3; ++c) EXPECT_TRUE(l.at(at + static_cast<std::size_t>(c)).is("in8", dac_data));
    at += 4;
  }
  std::vector<std::int64_t> flash_retraces, fade_retraces;
  for (int s = 0; s < steps; ++s) flash_retraces.push_back(expect_fade_step(l, at, s));
  const std::vector<std::string> layout{"out16 03d4 2813", "out16 03d4 000c", "out16 03d4 000d", "out8 03c0 33",
                                        "out8 03c0 28", "int 10 0100 0000 0c0d 0000", "int 21 4000 0001 0002 0000"};
  for (const std::string& expected : layout) EXPECT_EQ(l.at(at++).text, expected);
  for (int s = 0; s < steps; ++s) fade_retraces.push_back(expect_fade_step(l, at, s));
  EXPECT_EQ(l.at(at++).text, "int 21 4c00 0000 0000 0000");
  EXPECT_EQ(l.at(at++).text, "exit 0");
  EXPECT_EQ(at, l.size());

  // Each step's wait ends at the next retrace: 64 frames for the flash, 64 for the fade.
  for (const auto* waits : {&flash_retraces, &fade_retraces})
    for (std::size_t i = 1; i < waits->size(); ++i) {
      const std::int64_t frame_us = pc::Vga::frame_ps / pc::ps_per_us;
      EXPECT_LE(std::abs((*waits)[i] - (*waits)[i - 1] - frame_us), 1) << "wait " << i;
    }
}

// Given the program ended after Esc, then the screen is the ordinary 80-cell one with
// start 0, no panning and row scan 0; every cell is a grey space except the signature in
// bytes 0 to 43; the colours are those saved before the flash.
TEST(ExitFlash, LeavesTheRestoredScreenWithSignatureAndColours) {
  ScrollerMachine m(esc_at(1'500'000));
  ASSERT_EQ(m.run().exit_code, 0);
  const pc::Vga& vga = m.machine().vga();
  EXPECT_EQ(vga.crtc(0x13), 0x28);
  EXPECT_EQ(vga.crtc(0x0C), 0x00);
  EXPECT_EQ(vga.crtc(0x0D), 0x00);
  EXPECT_EQ(vga.crtc(0x08), 0x00);
  EXPECT_EQ(vga.attribute(0x13), 0x28);

  const auto text = m.machine().vga().text_memory();
  for (std::size_t b = 0; b < 44; ++b) EXPECT_EQ(text[b], adscroll::screen_data.SignatureLine[b]) << "byte " << b;
  for (std::size_t b = 44; b < 4000; ++b)
    ASSERT_EQ(text[b], b % 2 == 0 ? 0x20 : 0x07) << "byte " << b;

  const auto lines = after_escape(parse_trace(m.trace()));
  const auto reads = dac_accesses(lines, false);
  ASSERT_GE(reads.size(), entries);
  for (unsigned k = 0; k < entries; ++k) {
    const auto c = vga.dac_entry(static_cast<std::uint8_t>(k));
    EXPECT_EQ((DacEntry{k, c[0], c[1], c[2]}), reads[k]) << "entry " << k;
  }
}

// A palette that has every edge: components at 0, 1, 62 and 63, and the rest spread.
std::vector<std::array<std::uint8_t, 3>> edge_palette() {
  std::vector<std::array<std::uint8_t, 3>> p;
  for (unsigned k = 0; k < entries; ++k)
    p.push_back({static_cast<std::uint8_t>(k == 0 ? 0 : k == 1 ? 63 : (k * 7) % 64),
                 static_cast<std::uint8_t>(k == 0 ? 63 : k == 1 ? 1 : 63 - k),
                 static_cast<std::uint8_t>(k == 0 ? 62 : k == 1 ? 0 : (k * 29 + 3) % 64)});
  return p;
}

// Given any palette, then flash step n writes min(c + n, 63) and fade step n writes
// max(63 - n, saved): a component at 63 stays during the flash, one at its saved value
// stays during the fade, and a saved 0 is reached after 63 fade steps.
TEST(ExitFlash, EachStepMovesEveryComponentOneUnitTowardItsTarget) {
  const auto palette = edge_palette();
  ScrollerMachine m;
  std::size_t program_starts_at = 0;
  m.run([&](pc::Cpu& cpu) {
    for (unsigned k = 0; k < entries; ++k) {
      cpu.out8(0x3C8, static_cast<std::uint8_t>(k));
      for (std::uint8_t v : palette[k]) cpu.out8(0x3C9, v);
    }
    program_starts_at = parse_trace(m.trace()).size();
    adscroll::flash_and_restore(cpu);
    cpu.dos().terminate(0);
  });
  const auto all = parse_trace(m.trace());
  const auto writes = dac_accesses({all.begin() + static_cast<std::ptrdiff_t>(program_starts_at), all.end()}, true);
  ASSERT_EQ(writes.size(), 2u * steps * entries);
  for (int n = 1; n <= steps; ++n)
    for (unsigned k = 0; k < entries; ++k) {
      const auto& c = palette[k];
      auto up = [&](int i) { return static_cast<unsigned>(std::min(c[static_cast<std::size_t>(i)] + n, 63)); };
      auto down = [&](int i) { return static_cast<unsigned>(std::max(63 - n, int{c[static_cast<std::size_t>(i)]})); };
      const std::size_t step = static_cast<std::size_t>(n - 1) * entries + k;
      EXPECT_EQ(writes[step], (DacEntry{k, up(0), up(1), up(2)})) << "flash step " << n << " entry " << k;
      EXPECT_EQ(writes[steps * entries + step], (DacEntry{k, down(0), down(1), down(2)}))
          << "fade step " << n << " entry " << k;
    }
  for (unsigned k = 0; k < entries; ++k) {
    const auto c = m.machine().vga().dac_entry(static_cast<std::uint8_t>(k));
    EXPECT_EQ(c, palette[k]) << "entry " << k;
  }
}

// read_dac_entry and write_dac_entry are plain port accesses: index, then three data
// bytes, with nothing else in between and no wait.
TEST(ExitFlash, DacEntryAccessesArePlainPortAccesses) {
  ScrollerMachine m;
  adscroll::DacColour read_back;
  m.run([&](pc::Cpu& cpu) {
    adscroll::write_dac_entry(cpu, 0x2A, 1, 2, 63);
    read_back = adscroll::read_dac_entry(cpu, 0x2A);
    cpu.dos().terminate(0);
  });
  EXPECT_EQ(read_back, (adscroll::DacColour{1, 2, 63}));
  std::vector<std::string> accesses;
  for (const TraceLine& l : parse_trace(m.trace()))
    if (l.event == "out8" || l.event == "in8") accesses.push_back(l.text);
  EXPECT_EQ(accesses, (std::vector<std::string>{"out8 03c8 2a", "out8 03c9 01", "out8 03c9 02", "out8 03c9 3f",
                                                "out8 03c7 2a", "in8 03c9 01", "in8 03c9 02", "in8 03c9 3f"}));
}

}  // namespace
