// Writes to video memory over the VGA's bus: what a frame copy costs on each kind of
// card, the beam showing each byte from when it lands (and the previous picture below a
// copy it overtakes), a colour written after a copy landing where the beam then is,
// and interrupts arriving on time in the middle of a copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/vga/vga.h"
#include "pc/vga/video_bus.h"
#include "tests/support/machine_harness.h"

namespace {

using pc::TimePs;
using pc::Vga;
using pc::vga::Bus;

constexpr std::size_t frame_bytes = 64000;

struct Picture {
  TimePs at_ps = 0;
  bool indexed = false;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> rgb;
  std::uint8_t red_at_row(std::uint32_t y) const { return rgb[y * 320 * 3]; }
};

struct Pictures final : pc::VgaPictureSink {
  std::vector<Picture> shown;
  void picture(TimePs at_ps, std::uint64_t, const pc::VgaPicture& p) override {
    if (p.width != 320) return;
    Picture s{at_ps, p.indexed, {}, {p.rgb.begin(), p.rgb.end()}};
    if (p.indexed) s.indices.assign(p.pixels.begin(), p.pixels.end());
    shown.push_back(std::move(s));
  }
};

pc::MachineConfig with_bus(Bus bus) {
  pc::MachineConfig config;
  config.vga_bus = bus;
  return config;
}

void wait_for_retrace_start(pc::Cpu& cpu) {
  while (cpu.in8(0x3DA) & 0x08) {
  }
  while (!(cpu.in8(0x3DA) & 0x08)) {
  }
}

// A 64000-byte copy costs a bus cycle per byte, word or double word, and every byte
// lands.
TEST(VgaBus, AFrameCopyTakesTheBusTimeOfItsCard) {
  struct Case {
    Bus bus;
    TimePs expected_ps;
  };
  const Case cases[] = {{Bus::isa8, 46'080 * pc::ps_per_us},
                        {Bus::isa16, 11'520 * pc::ps_per_us},
                        {Bus::local, 1'440 * pc::ps_per_us},
                        {Bus::instant, 0}};
  for (const Case& c : cases) {
    testing_support::HarnessMachine h(with_bus(c.bus));
    const std::vector<std::uint8_t> source(frame_bytes, 0x5A);
    TimePs took_ps = 0;
    std::vector<std::uint8_t> landed;
    h.run([&](pc::Cpu& cpu) {
      cpu.bios().set_video_mode(0x13);
      const TimePs start = cpu.now_ps();
      cpu.copy_to_video_memory(0xA000, 0, source);
      took_ps = cpu.now_ps() - start;
      const auto memory = cpu.video_memory(0xA000);
      landed.assign(memory.begin(), memory.begin() + frame_bytes);
      cpu.dos().terminate(0);
    });
    EXPECT_EQ(took_ps, c.expected_ps) << static_cast<int>(c.bus);
    EXPECT_EQ(landed, source) << static_cast<int>(c.bus);
  }
}

// Given an 8-bit card, a copy of a whole frame started at a retrace is slower than the
// beam: the next picture shows the new rows the copy had written when the beam came to
// them and the previous picture below, later pictures ever more of it, until a whole one.
TEST(VgaBus, TheBeamShowsWhatTheCopyHasReachedAndTheOldPictureBelow) {
  testing_support::HarnessMachine h(with_bus(Bus::isa8));
  Pictures pictures;
  h.machine().vga().set_picture_sink(&pictures);
  TimePs copy_started_ps = 0;
  h.run([&](pc::Cpu& cpu) {
    cpu.bios().set_video_mode(0x13);
    wait_for_retrace_start(cpu);
    copy_started_ps = cpu.now_ps();
    cpu.copy_to_video_memory(0xA000, 0, std::vector<std::uint8_t>(frame_bytes, 7));
    wait_for_retrace_start(cpu);
    cpu.dos().terminate(0);
  });
  std::vector<const Picture*> during;
  for (const Picture& p : pictures.shown)
    if (p.at_ps > copy_started_ps) during.push_back(&p);
  ASSERT_GE(during.size(), 4u) << "a 46 ms copy spans three pictures and a bit";
  // Row y of a picture is read when the beam begins its first scan line, 2y lines into
  // the frame; it shows the bytes whose bus cycles had ended by then.
  const TimePs cycle_ps = pc::vga::bus_timing(Bus::isa8).cycle_ps;
  for (std::size_t n = 0; n < during.size(); ++n) {
    const Picture& p = *during[n];
    ASSERT_TRUE(p.indexed);
    const TimePs frame_start_ps = p.at_ps - Vga::retrace_first_line * Vga::line_ps;
    std::size_t new_pixels = 0;
    for (std::uint32_t y = 0; y < 200; ++y) {
      const TimePs row_read_ps = frame_start_ps + 2 * static_cast<TimePs>(y) * Vga::line_ps;
      const auto landed = std::min<std::size_t>(
          frame_bytes, static_cast<std::size_t>(std::max<TimePs>(0, row_read_ps - copy_started_ps) / cycle_ps));
      for (std::uint32_t x = 0; x < 320; ++x) {
        const std::size_t i = y * 320 + x;
        ASSERT_EQ(p.indices[i], i < landed ? 7 : 0) << "picture " << n << " at " << x << "," << y;
        new_pixels += p.indices[i] == 7;
      }
    }
    if (n == 0) {
      EXPECT_GT(new_pixels, 2000u) << "the copy's first rows, ahead of the beam";
      EXPECT_LT(new_pixels, 2500u) << "the beam overtakes it at row 6";
    }
    if (n + 1 == during.size()) {
      EXPECT_EQ(new_pixels, frame_bytes);
    } else {
      EXPECT_LT(new_pixels, frame_bytes);
    }
  }
}

// A colour written right after a copy started at a retrace lands where the beam then
// is: below that line the picture shows it (an RGB picture), above it the colour before;
// with no bus time the whole picture has the new colour.
TEST(VgaBus, AColourWrittenAfterTheCopyShowsFromTheBeamsLineDown) {
  for (const Bus bus : {Bus::isa16, Bus::local, Bus::instant}) {
    testing_support::HarnessMachine h(with_bus(bus));
    Pictures pictures;
    h.machine().vga().set_picture_sink(&pictures);
    TimePs committed_ps = 0, copy_started_ps = 0;
    h.run([&](pc::Cpu& cpu) {
      cpu.bios().set_video_mode(0x13);
      cpu.out8(0x3C8, 22);
      for (int i = 0; i < 3; ++i) cpu.out8(0x3C9, 10);
      wait_for_retrace_start(cpu);
      copy_started_ps = cpu.now_ps();
      cpu.copy_to_video_memory(0xA000, 0, std::vector<std::uint8_t>(frame_bytes, 22));
      cpu.out8(0x3C8, 22);
      cpu.out8(0x3C9, 63);
      cpu.out8(0x3C9, 0);
      committed_ps = cpu.now_ps();  // the blue byte commits the entry
      cpu.out8(0x3C9, 0);
      wait_for_retrace_start(cpu);
      cpu.dos().terminate(0);
    });
    const auto shown = std::find_if(pictures.shown.begin(), pictures.shown.end(),
                                    [&](const Picture& p) { return p.at_ps > copy_started_ps; });
    ASSERT_NE(shown, pictures.shown.end());
    // The write falls in line L of the picture; rows whose first line comes after L are red.
    const TimePs picture_start_ps = shown->at_ps - Vga::retrace_first_line * Vga::line_ps;
    const TimePs into_ps = committed_ps - picture_start_ps;
    const std::uint32_t first_red_row =
        into_ps < 0 ? 0 : static_cast<std::uint32_t>(into_ps / Vga::line_ps / 2 + 1);
    const std::uint8_t old_grey = pc::vga::dac_to_8bit(10);
    EXPECT_EQ(shown->indexed, bus == Bus::instant) << static_cast<int>(bus);
    if (bus == Bus::instant) {
      EXPECT_EQ(first_red_row, 0u);
    } else {
      EXPECT_GT(first_red_row, 0u) << static_cast<int>(bus) << ": the top row keeps the colour before";
    }
    for (std::uint32_t y = 0; y < 200; ++y)
      EXPECT_EQ(shown->red_at_row(y), y < first_red_row ? old_grey : 255) << static_cast<int>(bus) << " row " << y;
  }
}

struct Ticks {
  pc::Cpu* cpu = nullptr;
  int count = 0;
};

void count_tick(void* context) {
  auto& t = *static_cast<Ticks*>(context);
  ++t.count;
  t.cpu->out8(0x20, 0x20);
}

// A string move is interruptible between its steps: timer interrupts due during a
// long copy come in within a bus cycle of their time, not after the copy, and at the
// same times whether or not anyone watches the display.
TEST(VgaBus, InterruptsDueDuringACopyComeOnTime) {
  const std::uint16_t divisor = 1193;  // about 1 kHz
  struct Seen {
    std::vector<std::int64_t> irq_us;
    TimePs loaded_ps = 0, copy_started_ps = 0, copy_ended_ps = 0;
    int ticks = 0;
  };
  const auto run_copy = [&](bool watched) {
    testing_support::HarnessMachine h(with_bus(Bus::isa8));
    Pictures pictures;
    if (watched) h.machine().vga().set_picture_sink(&pictures);
    Ticks ticks;
    Seen seen;
    const auto run = h.run([&](pc::Cpu& cpu) {
      ticks.cpu = &cpu;
      cpu.bios().set_video_mode(0x13);
      cpu.dos().set_vector(8, {&count_tick, &ticks});
      cpu.out8(0x43, 0x34);
      cpu.out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
      seen.loaded_ps = cpu.now_ps();  // the count loads with the high byte
      cpu.out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
      seen.copy_started_ps = cpu.now_ps();
      cpu.copy_to_video_memory(0xA000, 0, std::vector<std::uint8_t>(frame_bytes, 1));
      seen.copy_ended_ps = cpu.now_ps();
      cpu.dos().terminate(0);
    });
    for (const auto& line : testing_support::trace_lines(run.trace, {"irq"})) seen.irq_us.push_back(std::stoll(line));
    seen.ticks = ticks.count;
    return seen;
  };
  const Seen seen = run_copy(true);
  ASSERT_GE(seen.irq_us.size(), 40u);
  const auto cycle_ps = pc::vga::bus_timing(Bus::isa8).cycle_ps;
  for (std::size_t k = 0; k < seen.irq_us.size(); ++k) {
    const TimePs due_ps = seen.loaded_ps + pc::pit_ticks_to_ps(static_cast<std::int64_t>(k + 1) * divisor);
    if (due_ps >= seen.copy_ended_ps) break;
    EXPECT_GT(due_ps, seen.copy_started_ps);
    const TimePs taken_ps = seen.irq_us[k] * pc::ps_per_us;
    EXPECT_GE(taken_ps + pc::ps_per_us, due_ps) << "interrupt " << k;
    EXPECT_LE(taken_ps, due_ps + cycle_ps) << "interrupt " << k;
  }
  EXPECT_GE(seen.ticks, 40);
  const Seen unwatched = run_copy(false);
  EXPECT_EQ(unwatched.irq_us, seen.irq_us);
  EXPECT_EQ(unwatched.copy_ended_ps, seen.copy_ended_ps);
}

}  // namespace
