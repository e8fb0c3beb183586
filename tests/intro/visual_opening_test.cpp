// The opening and the sequence as a whole: the panel lowered in on the retrace alone,
// the flash of colour 22 written after each frame's copy, and the phases' frame counts
// through the trace of a whole run without a card.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/main/main.h"
#include "pc/vga/dac.h"
#include "tests/intro/visual_fixture.h"

namespace {

using intro::Program;
using testing_support::trace_lines;
using testing_support::retrace_waits;
using visual_testing::VisualMachine;

// Given mode 13h and a cleared back buffer, then the slide-in shows 25 frames, one per
// retrace with no timer wait: frame k shows the panel's lowest 8k rows at the top and
// colour 0 everywhere else.
TEST(SlideIn, LowersThePanelEightRowsPerRetrace) {
  VisualMachine m;
  visual_testing::PictureLog log;
  m.harness.machine().vga().set_picture_sink(&log);
  pc::TimePs took_ps = 0;
  std::string trace;
  m.run([&](Program& p) {
    p.machine.bios_set_video_mode(0x13);
    intro::init_screen_tables(p);
    const std::size_t from = m.trace_now().size();
    const pc::TimePs start = m.harness.cpu().now_ps();
    intro::run_slide_in(p);
    took_ps = m.harness.cpu().now_ps() - start;
    trace = m.trace_now().substr(from);
    intro::wait_for_retrace(p);  // the last copy gets scanned
  });
  EXPECT_EQ(retrace_waits(trace), 25);
  // Nothing but the retrace wait: the only writes are the BIOS timer's end of interrupt.
  for (const auto& line : trace_lines(trace, {"out8", "out16", "int"}))
    EXPECT_NE(line.find("out8 0020 20"), std::string::npos) << line;
  EXPECT_GT(took_ps, 24 * pc::Vga::frame_ps);
  // The last copy starts at the 25th retrace and takes its bus time.
  EXPECT_LE(took_ps, 25 * pc::Vga::frame_ps + visual_testing::frame_copy_ps());
  // The first frame equals the cleared screen, so 25 pictures in all.
  ASSERT_EQ(log.pictures.size(), 25u);
  for (int k = 0; k < 25; ++k) {
    const auto& picture = log.pictures[static_cast<std::size_t>(k)];
    const int rows = 8 * k;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t expected =
            (x < 100 && y < rows) ? intro::PanelImage[static_cast<std::size_t>((200 - rows + y) * 100 + x)] : 0;
        ASSERT_EQ(picture[static_cast<std::size_t>(y * 320 + x)], expected) << "frame " << k << " at " << x << "," << y;
      }
  }
}

struct DacWrite {
  std::uint8_t index = 0;
  std::vector<std::uint8_t> values;
  int retrace_waits_before = 0;
};

// The DAC index writes of a trace with the data bytes that follow each, and the
// retrace waits between one and the one before.
std::vector<DacWrite> dac_writes(const std::string& trace) {
  std::vector<DacWrite> writes;
  std::istringstream in(trace);
  std::string line;
  std::string pending;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string t, event, port, value;
    f >> t >> event >> port >> value;
    if (event == "out8" && port == "03c8") {
      DacWrite w;
      w.index = static_cast<std::uint8_t>(std::stoi(value, nullptr, 16));
      w.retrace_waits_before = retrace_waits(pending);
      pending.clear();
      writes.push_back(w);
    } else if (event == "out8" && port == "03c9" && !writes.empty()) {
      writes.back().values.push_back(static_cast<std::uint8_t>(std::stoi(value, nullptr, 16)));
    } else {
      pending += line + "\n";
    }
  }
  return writes;
}

// Given a whole run without a card, then colour 22 is set to the ground colour before
// the first flash frame, and after each of the 19 + 35 frames takes the next grey:
// 11, 13, ... 47, then 49, 48, ... 15, each written three times after the frame's copy.
TEST(ColourFlash, WritesColour22AfterEachFrameInItsOrder) {
  VisualMachine m;
  m.run([&](Program& p) {
    p.machine.bios_set_video_mode(0x13);
    intro::init_screen_tables(p);
    visual_testing::start_counting_timer(p);
    const std::size_t from = m.trace_now().size();
    intro::run_colour_flash(p);
    const auto writes = dac_writes(m.trace_now().substr(from));
    ASSERT_EQ(writes.size(), 55u);
    EXPECT_EQ(writes[0].values, (std::vector<std::uint8_t>{intro::PaletteData[0], intro::PaletteData[1],
                                                           intro::PaletteData[2]}));
    EXPECT_EQ(writes[0].retrace_waits_before, 0);
    std::vector<int> greys;
    for (int g = 11; g <= 47; g += 2) greys.push_back(g);
    for (int g = 49; g >= 15; --g) greys.push_back(g);
    ASSERT_EQ(greys.size(), 54u);
    for (std::size_t i = 0; i < greys.size(); ++i) {
      const DacWrite& w = writes[i + 1];
      EXPECT_EQ(w.index, 22);
      const auto g = static_cast<std::uint8_t>(greys[i]);
      EXPECT_EQ(w.values, (std::vector<std::uint8_t>{g, g, g})) << "flash frame " << i;
      EXPECT_EQ(w.retrace_waits_before, 1) << "one shown frame before each grey";
    }
    EXPECT_EQ(p.visual.ScrollOffset, static_cast<std::uint16_t>(-54 * 324));
    const auto entry = m.harness.machine().vga().dac_entry(22);
    EXPECT_EQ(entry, (std::array<std::uint8_t, 3>{15, 15, 15}));
  });
}

// Each colour is written after its frame has been copied, and the copy takes the bus
// time of the machine's VGA: on a card of the period the beam has begun the picture
// before the colour lands, so the top of every flash picture shows the grey written one
// step earlier (grey 11 on the first two, and the last, 15, first at the top of the
// message phase's first picture). With no bus time the colour lands first.
TEST(ColourFlash, EachFlashPictureShowsTheGreyOfTheStepBeforeAtTheTop) {
  struct Case {
    pc::vga::Bus bus;
    bool step_before;
  };
  const Case cases[] = {{pc::vga::Bus::isa16, true}, {pc::vga::Bus::local, true}, {pc::vga::Bus::instant, false}};
  for (const Case& c : cases) {
    pc::MachineConfig config = visual_testing::traced_config();
    config.vga_bus = c.bus;
    VisualMachine m(config);
    struct Shown {
      pc::TimePs at_ps;
      std::vector<std::uint8_t> rgb;
    };
    struct Log final : pc::VgaPictureSink {
      std::vector<Shown> shown;
      void picture(pc::TimePs at_ps, std::uint64_t, const pc::VgaPicture& p) override {
        if (p.width == 320) shown.push_back({at_ps, {p.rgb.begin(), p.rgb.end()}});
      }
    } log;
    m.harness.machine().vga().set_picture_sink(&log);
    std::string trace;
    pc::TimePs message_copied_ps = 0;
    m.run([&](Program& p) {
      p.machine.bios_set_video_mode(0x13);
      intro::init_screen_tables(p);
      visual_testing::start_counting_timer(p);
      const std::size_t from = m.trace_now().size();
      intro::run_colour_flash(p);
      trace = m.trace_now().substr(from);
      // The message phase's first frame, and time for it to be scanned.
      intro::compose_frame(p);
      intro::present_frame(p);
      message_copied_ps = m.harness.cpu().now_ps();
      intro::wait_for_retrace(p);
      intro::wait_for_retrace(p);
    });
    // When each grey was written: before the first frame, then after each frame's copy.
    std::vector<pc::TimePs> written_ps;
    std::vector<std::uint8_t> greys = {intro::PaletteData[0]};
    for (int g = 11; g <= 47; g += 2) greys.push_back(static_cast<std::uint8_t>(g));
    for (int g = 49; g >= 15; --g) greys.push_back(static_cast<std::uint8_t>(g));
    for (const auto& line : trace_lines(trace, {"out8"}))
      if (line.find(" out8 03c8 16") != std::string::npos) written_ps.push_back(std::stoll(line) * pc::ps_per_us);
    ASSERT_EQ(written_ps.size(), greys.size());
    for (std::size_t k = 1; k <= 55; ++k) {
      // Frame k's first picture is the first shown after its copy.
      const pc::TimePs copied_ps = k <= 54 ? written_ps[k] : message_copied_ps;
      const auto shown = std::find_if(log.shown.begin(), log.shown.end(),
                                      [&](const Shown& s) { return s.at_ps > copied_ps; });
      ASSERT_NE(shown, log.shown.end()) << "frame " << k;
      // Its highest pixel of colour 22, from where the frame read the background ring.
      const auto scroll = static_cast<std::uint16_t>(-(static_cast<int>(k) - 1) * 324);
      std::uint32_t at = 0;
      for (std::uint32_t i = 0; i < 64000 && at == 0; ++i)
        if (i % 320 >= 100 && intro::BackgroundImage[static_cast<std::uint16_t>(scroll + i)] == 22) at = i;
      ASSERT_LT(at / 320, 50u) << "frame " << k << ": colour 22 near the top";
      const std::uint8_t expected = c.step_before || k == 55 ? greys[k - 1] : greys[k];
      EXPECT_EQ(shown->rgb[at * 3], pc::vga::dac_to_8bit(expected))
          << "bus " << static_cast<int>(c.bus) << ", frame " << k << " (row " << at / 320 << ")";
    }
  }
}

// Given no ULTRASND, when the whole intro runs, then it shows 25 frames before the
// timer is hooked, 54 flash frames, and 1279 + 50 more before the timer is given back,
// then sets text mode 3 and prints the closing text.
TEST(VisualSequence, AWholeRunWithoutACardShowsEveryPhaseInFrames) {
  testing_support::HarnessMachine h(visual_testing::traced_config());
  const auto run = h.run(intro::intro_main);
  ASSERT_EQ(run.result.exit_code, 0);
  const std::string& trace = run.trace;
  const std::size_t hooked = trace.find(" int 21 2508 ");
  ASSERT_NE(hooked, std::string::npos);
  const std::size_t unhooked = trace.find(" int 21 2508 ", hooked + 1);
  ASSERT_NE(unhooked, std::string::npos);
  // The last flash write: index 22, then grey 15 (0f) three times.
  const std::size_t last_grey = trace.rfind("out8 03c9 0f", unhooked);
  ASSERT_NE(last_grey, std::string::npos);
  EXPECT_EQ(retrace_waits(trace.substr(0, hooked)), 25);
  EXPECT_EQ(retrace_waits(trace.substr(hooked, last_grey - hooked)), 54);
  EXPECT_EQ(retrace_waits(trace.substr(last_grey, unhooked - last_grey)), 1279 + 50);
  const auto services = trace_lines(trace.substr(unhooked), {"int"});
  ASSERT_GE(services.size(), 2u);
  EXPECT_NE(services[1].find("int 10 0003"), std::string::npos);
  EXPECT_NE(run.standard_output.find("All code, graphics and music by Pelunor"), std::string::npos);
}

}  // namespace
