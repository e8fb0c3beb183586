// The VGA model against the hardware's numbers: beam timing, the BIOS's mode state,
// the DAC, CRTC and attribute ports, latching, and the scan-out of text and mode 13h.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/vga/font.h"
#include "pc/vga/vga.h"
#include "tests/support/machine_harness.h"

namespace {

using pc::TimePs;
using pc::Vga;
using Rgb = std::array<std::uint8_t, 3>;

struct Frame {
  TimePs at_ps = 0;
  std::uint64_t number = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> palette;

  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  std::vector<std::uint8_t> line(std::uint32_t y) const {
    const auto begin = rgb.begin() + static_cast<std::ptrdiff_t>(y * width * 3);
    return {begin, begin + static_cast<std::ptrdiff_t>(width * 3)};
  }
};

struct Capture final : pc::VgaPictureSink {
  Capture() { frames.reserve(256); }  // references handed out stay valid
  std::vector<Frame> frames;
  void picture(TimePs at_ps, std::uint64_t frame, const pc::VgaPicture& p) override {
    Frame f{at_ps, frame, p.width, p.height, p.indexed, {p.rgb.begin(), p.rgb.end()}, {}, {}};
    if (p.indexed) {
      f.indices.assign(p.pixels.begin(), p.pixels.end());
      f.palette.assign(p.palette.begin(), p.palette.end());
    }
    frames.push_back(std::move(f));
  }
};

// The VGA alone on a clock, with the beam moved by hand to any line of any frame. Each
// test starts in the blanking after the first picture, so that what it sets up is in
// place for the whole of the next frame; frames are counted from there.
class VgaBeam : public ::testing::Test {
 protected:
  void SetUp() override {
    vga.set_picture_sink(&capture);
    vga.power_on();
    crtc(0x0F, 0xCF);  // the cursor to the last cell (1999), out of the way
    crtc(0x0E, 0x07);
    run_to(static_cast<TimePs>(430) * Vga::line_ps);
  }

  static TimePs time_of(std::uint64_t frame, int line, TimePs into_line_ps = 0) {
    return static_cast<TimePs>(frame + 1) * Vga::frame_ps + line * Vga::line_ps + into_line_ps;
  }
  void run_to(TimePs t) {
    while (clock.next_event_ps() <= t) {
      clock.advance_to(clock.next_event_ps());
      clock.take_due_event();
      vga.on_event();
    }
    clock.advance_to(t);
  }
  void run_to(std::uint64_t frame, int line, TimePs into_line_ps = 0) { run_to(time_of(frame, line, into_line_ps)); }
  // The picture of `frame`, scanning on until it has been shown.
  const Frame& shown(std::uint64_t frame) {
    run_to(frame, Vga::retrace_first_line);
    EXPECT_GT(capture.frames.size(), frame + 1);
    return capture.frames.at(frame + 1);
  }

  void crtc(std::uint8_t index, std::uint8_t value) {
    vga.write16(0x3D4, static_cast<std::uint16_t>(value << 8 | index));
  }
  void start_address(std::uint16_t cells) {
    crtc(0x0C, static_cast<std::uint8_t>(cells >> 8));
    crtc(0x0D, static_cast<std::uint8_t>(cells & 0xFF));
  }
  void panning(std::uint8_t value) {
    (void)vga.read8(0x3DA);
    vga.write8(0x3C0, 0x33);
    vga.write8(0x3C0, value);
  }
  void put_cell(std::uint32_t cell, std::uint8_t code, std::uint8_t attribute) {
    auto text = vga.text_memory();
    text[cell * 2] = code;
    text[cell * 2 + 1] = attribute;
  }
  void set_dac(std::uint8_t index, Rgb rgb6) {
    vga.write8(0x3C8, index);
    for (auto c : rgb6) vga.write8(0x3C9, c);
  }

  pc::Clock clock;
  Vga vga{clock};
  Capture capture;
};

constexpr Rgb black{0, 0, 0};
constexpr Rgb grey{170, 170, 170};  // colour 7 in the text modes: DAC 7 = 42 42 42
constexpr Rgb white{255, 255, 255};
constexpr Rgb blue{0, 0, 170};
constexpr Rgb yellow{255, 255, 85};

// ---------------------------------------------------------------------------------------
// Beam timing

TEST_F(VgaBeam, InputStatusFollowsTheBeamOf449LinesWithRetraceOnLines412And413) {
  struct Case {
    int line;
    TimePs into_line_ps;
    std::uint8_t status;
  };
  const Case cases[] = {
      {0, 0, 0x00},                           // first visible dot
      {200, Vga::line_ps * 79 / 100, 0x00},   // still inside the 80 displayed clocks
      {200, Vga::line_ps * 81 / 100, 0x01},   // horizontal blanking
      {399, Vga::line_ps - 1, 0x01},
      {400, 0, 0x01},                         // bottom border: blanked, no retrace yet
      {411, Vga::line_ps - 1, 0x01},
      {412, 0, 0x09},                         // retrace begins
      {413, Vga::line_ps - 1, 0x09},
      {414, 0, 0x01},                         // retrace over, still blanked
      {448, Vga::line_ps - 1, 0x01},
  };
  for (std::uint64_t frame : {0u, 1u, 70u}) {
    for (const Case& c : cases) {
      run_to(frame, c.line, c.into_line_ps);
      EXPECT_EQ(vga.read8(0x3DA), c.status) << "frame " << frame << " line " << c.line;
    }
  }
}

TEST_F(VgaBeam, APictureIsShownAtEachRetraceStartAt70Hz) {
  run_to(3, 0);
  ASSERT_EQ(capture.frames.size(), 4u);
  for (std::uint64_t f = 0; f < 4; ++f) {
    EXPECT_EQ(capture.frames[f].number, f);
    EXPECT_EQ(capture.frames[f].at_ps, static_cast<TimePs>(f) * Vga::frame_ps + 412 * Vga::line_ps);
  }
  // 449 lines of 31.777557 us: 14.268 ms, 70.087 Hz.
  EXPECT_EQ(Vga::frame_ps, 14'268'123'093);
  EXPECT_EQ(vga.frames_scanned(), 4u);
}

TEST(VgaPolling, AFullRetraceWaitEndsAtTheRetraceStartOnTheMachine) {
  testing_support::HarnessMachine h;
  std::vector<TimePs> seen;
  auto run = h.run([&](pc::Cpu& cpu) {
    for (int i = 0; i < 3; ++i) {
      while (cpu.in8(0x3DA) & 0x08) {
      }
      while (!(cpu.in8(0x3DA) & 0x08)) {
      }
      seen.push_back(cpu.now_ps());
    }
    cpu.dos().terminate(0);
  });
  ASSERT_EQ(run.result.exit_code, 0);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    // The read that sees the bit costs one bus access after the edge.
    const TimePs edge = static_cast<TimePs>(k) * Vga::frame_ps + 412 * Vga::line_ps;
    EXPECT_GE(seen[k], edge);
    EXPECT_LE(seen[k], edge + 2 * pc::Cpu::port_access_ps) << "wait " << k;
  }
}

// ---------------------------------------------------------------------------------------
// Mode sets: registers, memory, palettes as the BIOS leaves them

struct ModeCase {
  std::uint8_t mode;
  std::uint8_t misc;
  std::array<std::uint8_t, 4> sequencer;
  std::array<std::uint8_t, 25> crtc;
  std::array<std::uint8_t, 4> attribute_10_13;
};

TEST_F(VgaBeam, ModeSetsLeaveTheBiosRegisterValues) {
  const ModeCase cases[] = {
      {0x03, 0x67, {0x00, 0x03, 0x00, 0x02},
       {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
        0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
       {0x0C, 0x00, 0x0F, 0x08}},
      {0x13, 0x63, {0x01, 0x0F, 0x00, 0x0E},
       {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
       {0x41, 0x00, 0x0F, 0x00}},
  };
  for (const ModeCase& c : cases) {
    ASSERT_TRUE(vga.set_mode(c.mode));
    EXPECT_EQ(vga.misc_output(), c.misc);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(vga.sequencer(i + 1), c.sequencer[i]) << "seq " << int(i + 1);
    for (std::uint8_t i = 0; i < 25; ++i) EXPECT_EQ(vga.crtc(i), c.crtc[i]) << "mode " << int(c.mode) << " crtc " << int(i);
    for (std::uint8_t i = 0; i < 4; ++i)
      EXPECT_EQ(vga.attribute(static_cast<std::uint8_t>(0x10 + i)), c.attribute_10_13[i]) << "attribute " << int(0x10 + i);
  }
  const std::array<std::uint8_t, 16> text_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (std::uint8_t mode : {std::uint8_t{0x03}, std::uint8_t{0x00}}) {
    ASSERT_TRUE(vga.set_mode(mode));
    for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(vga.attribute(i), text_palette[i]);
  }
  EXPECT_EQ(vga.crtc(0x13), 0x14) << "mode 0 rows are 40 cells";
  EXPECT_FALSE(vga.set_mode(0x12)) << "a mode the model lacks changes nothing";
  EXPECT_EQ(vga.mode(), 0x00);
}

TEST_F(VgaBeam, ModeSetsClearTheirMemory) {
  vga.graphics_memory()[1234] = 0x55;
  put_cell(100, 'X', 0x4F);
  ASSERT_TRUE(vga.set_mode(0x13));
  for (auto b : vga.graphics_memory()) ASSERT_EQ(b, 0);
  put_cell(100, 'X', 0x4F);
  ASSERT_TRUE(vga.set_mode(0x03));
  const auto text = vga.text_memory();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    ASSERT_EQ(text[i], 0x20);
    ASSERT_EQ(text[i + 1], 0x07);
  }
}

TEST_F(VgaBeam, ModeSetsLoadTheDefaultPalettes) {
  struct Entry {
    std::uint8_t mode, index;
    Rgb rgb6;
  };
  const Entry entries[] = {
      // Text: the EGA's 64 colours, rgbRGB; colour 6 is brown through palette register 14h.
      {0x03, 0, {0, 0, 0}},    {0x03, 6, {42, 42, 0}},   {0x03, 7, {42, 42, 42}},  {0x03, 20, {42, 21, 0}},
      {0x03, 56, {21, 21, 21}}, {0x03, 57, {21, 21, 63}}, {0x03, 63, {63, 63, 63}}, {0x03, 64, {0, 0, 0}},
      // 13h: 16 colours, 16 greys, hue rings, black at the end.
      {0x13, 6, {42, 21, 0}},  {0x13, 8, {21, 21, 21}},  {0x13, 15, {63, 63, 63}}, {0x13, 16, {0, 0, 0}},
      {0x13, 17, {5, 5, 5}},   {0x13, 18, {8, 8, 8}},    {0x13, 31, {63, 63, 63}}, {0x13, 32, {0, 0, 63}},
      {0x13, 238, {13, 16, 11}}, {0x13, 247, {11, 12, 16}}, {0x13, 248, {0, 0, 0}}, {0x13, 255, {0, 0, 0}},
  };
  for (const Entry& e : entries) {
    ASSERT_TRUE(vga.set_mode(e.mode));
    EXPECT_EQ(vga.dac_entry(e.index), e.rgb6) << "mode " << int(e.mode) << " entry " << int(e.index);
  }
}

// ---------------------------------------------------------------------------------------
// DAC

TEST_F(VgaBeam, DacWritesAutoIncrementAndReadBackAsSixBitValues) {
  vga.write8(0x3C8, 254);
  EXPECT_EQ(vga.read8(0x3C7), 0) << "write state";
  const std::uint8_t bytes[] = {1, 2, 3, 0x7F, 0xC5, 0x40, 10, 20, 30};  // entries 254, 255, then 0
  for (auto b : bytes) vga.write8(0x3C9, b);
  EXPECT_EQ(vga.read8(0x3C8), 1) << "the index wrapped after entry 255";
  vga.write8(0x3C7, 254);
  EXPECT_EQ(vga.read8(0x3C7), 3) << "read state";
  const std::uint8_t expected[] = {1, 2, 3, 0x3F, 0x05, 0x00, 10, 20, 30};
  for (auto e : expected) EXPECT_EQ(vga.read8(0x3C9), e);
  EXPECT_EQ(vga.dac_entry(0), (Rgb{10, 20, 30}));
}

TEST_F(VgaBeam, ADacEntryChangesOnlyWhenItsBlueByteArrives) {
  vga.write8(0x3C8, 7);
  vga.write8(0x3C9, 63);
  vga.write8(0x3C9, 0);
  EXPECT_EQ(vga.dac_entry(7), (Rgb{42, 42, 42}));
  vga.write8(0x3C9, 0);
  EXPECT_EQ(vga.dac_entry(7), (Rgb{63, 0, 0}));
}

// ---------------------------------------------------------------------------------------
// CRTC and attribute ports

TEST_F(VgaBeam, CrtcTakesIndexAndDataAsTwoBytesOrOneWord) {
  vga.write16(0x3D4, 0x340C);
  vga.write8(0x3D4, 0x0D);
  vga.write8(0x3D5, 0x56);
  vga.write16(0x3D4, 0xA013);
  EXPECT_EQ(vga.crtc(0x0C), 0x34);
  EXPECT_EQ(vga.crtc(0x0D), 0x56);
  EXPECT_EQ(vga.crtc(0x13), 0xA0);
  vga.write8(0x3D4, 0x0C);
  EXPECT_EQ(vga.read8(0x3D5), 0x34);
  // Registers 0-7 are write-protected by bit 7 of register 11h, which the BIOS sets.
  vga.write16(0x3D4, 0x0001);
  EXPECT_EQ(vga.crtc(0x01), 0x4F);
}

TEST_F(VgaBeam, AttributeFlipFlopAlternatesAndAStatusReadResetsIt) {
  (void)vga.read8(0x3DA);
  vga.write8(0x3C0, 0x33);
  vga.write8(0x3C0, 0x05);
  EXPECT_EQ(vga.attribute(0x13), 0x05);
  vga.write8(0x3C0, 0x21);  // index 1, picture on
  vga.write8(0x3C0, 0x09);
  EXPECT_EQ(vga.attribute(0x01), 0x09);
  // Half a pair, then a status read: the next write is an index again.
  vga.write8(0x3C0, 0x33);
  (void)vga.read8(0x3DA);
  vga.write8(0x3C0, 0x32);
  vga.write8(0x3C0, 0x0F);
  EXPECT_EQ(vga.attribute(0x12), 0x0F);
  EXPECT_EQ(vga.attribute(0x13), 0x05);
}

TEST_F(VgaBeam, PictureIsBlackWhileThePaletteAddressSourceIsClear) {
  put_cell(0, 0xDB, 0x0F);
  (void)vga.read8(0x3DA);
  vga.write8(0x3C0, 0x01);  // PAS clear
  const Frame& off = shown(0);
  EXPECT_EQ(off.at(0, 0), black);
  vga.write8(0x3C0, 0x01);  // the data byte
  vga.write8(0x3C0, 0x20);  // PAS set again
  const Frame& on = shown(1);
  EXPECT_EQ(on.at(0, 0), white);
}

// ---------------------------------------------------------------------------------------
// Latching

TEST_F(VgaBeam, StartAddressIsTakenAtTheRetraceStart) {
  for (std::uint32_t c = 0; c < 80; ++c) put_cell(c, 0xDB, 0x0F);  // row 0 white, row 1 grey blanks
  // Written during the display of frame 0: frame 0 unchanged, frame 1 moved.
  run_to(0, 100);
  start_address(80);
  EXPECT_EQ(shown(0).at(0, 0), white);
  EXPECT_EQ(shown(1).at(0, 0), black);
  // Written just after the retrace began: missed by frame 2, shown by frame 3.
  run_to(1, 412, 1000);
  start_address(0);
  EXPECT_EQ(shown(2).at(0, 0), black);
  EXPECT_EQ(shown(3).at(0, 0), white);
}

TEST_F(VgaBeam, PanningIsTakenAtTheRetraceEnd) {
  put_cell(0, 0xDB, 0x0F);
  // Written right after the retrace started (as smooth scrollers do): in the next frame.
  run_to(0, 412, 1000);
  panning(0x07);  // 8 dots
  EXPECT_EQ(shown(0).at(1, 0), white) << "not yet";
  EXPECT_EQ(shown(1).at(0, 0), white) << "the ninth dot of cell 0";
  EXPECT_EQ(shown(1).at(1, 0), black) << "cell 1";
  // Written after the retrace ended: one frame later.
  run_to(1, 415);
  panning(0x08);
  EXPECT_EQ(shown(2).at(1, 0), black);
  EXPECT_EQ(shown(3).at(1, 0), white);
}

TEST_F(VgaBeam, PresetRowScanIsTakenAtLineZero) {
  for (std::uint32_t c = 0; c < 80; ++c) put_cell(c, 0xDB, 0x0F);
  // During the display: the rest of this frame keeps the old value.
  run_to(0, 100);
  crtc(0x08, 15);
  EXPECT_EQ(shown(0).at(0, 15), white);
  EXPECT_EQ(shown(0).at(0, 16), black);
  const Frame& next = shown(1);
  EXPECT_EQ(next.at(0, 0), white) << "scan line 15 of row 0";
  EXPECT_EQ(next.at(0, 1), black) << "row 1 begins";
  // During the blanking after the display: already in the next frame.
  run_to(1, 430);
  crtc(0x08, 0);
  EXPECT_EQ(shown(2).at(0, 15), white);
}

TEST_F(VgaBeam, DisplayWritesDuringTheVisibleLinesShowFromTheNextLine) {
  run_to(0, 200, Vga::line_ps / 2);
  set_dac(0, {63, 63, 63});  // background of the blank screen
  const Frame& f = shown(0);
  EXPECT_EQ(f.at(0, 200), black);
  EXPECT_EQ(f.at(0, 201), white);
  EXPECT_EQ(shown(1).at(0, 0), white);
  // Video memory handed out at line 300 is drawn up to the beam first.
  run_to(2, 300);
  for (std::uint32_t c = 0; c < 2000; ++c) put_cell(c, 0xDB, 0x01);
  const Frame& g = shown(2);
  EXPECT_EQ(g.at(0, 300), white);
  EXPECT_EQ(g.at(0, 301), blue);
}

// ---------------------------------------------------------------------------------------
// Text scan-out

TEST_F(VgaBeam, ACharacterShowsTheFontsPixelsInItsColours) {
  // 'A' as in the VGA ROM: the font really is code page 437 in ROM order.
  const std::array<std::uint8_t, 16> rom_a = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                              0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < 16; ++i) ASSERT_EQ(pc::vga::font_8x16[0x41 * 16 + i], rom_a[i]);

  put_cell(3 * 80 + 5, 'A', 0x1E);  // yellow on blue, row 3, column 5
  const Frame& f = shown(0);
  for (std::uint32_t line = 0; line < 16; ++line)
    for (std::uint32_t dot = 0; dot < 9; ++dot) {
      const bool lit = dot < 8 && (rom_a[line] >> (7 - dot)) & 1;
      EXPECT_EQ(f.at(5 * 9 + dot, 3 * 16 + line), lit ? yellow : blue) << "line " << line << " dot " << dot;
    }
  EXPECT_EQ(f.at(5 * 9 - 1, 3 * 16 + 7), black) << "the cell before";
}

TEST_F(VgaBeam, NinthDotRepeatsTheEighthOnlyForLineGraphics) {
  struct Case {
    std::uint8_t code;
    bool line_graphics;
    bool repeats;  // the ninth dot copies the eighth on every scan line
  };
  // B1 (a shade) has eighth dots lit outside C0-DF; B3 is the vertical bar.
  const Case cases[] = {{0xC4, true, true},  {0xDB, true, true},   {0xB3, true, false},
                        {0xB1, true, false}, {0xC4, false, false}, {0xE0, true, false}};
  std::uint64_t frame = 0;
  for (const Case& c : cases) {
    (void)vga.read8(0x3DA);
    vga.write8(0x3C0, 0x30);
    vga.write8(0x3C0, c.line_graphics ? 0x0C : 0x08);
    put_cell(0, c.code, 0x0F);
    const Frame& f = shown(frame);
    frame += 1;
    for (std::uint32_t line = 0; line < 16; ++line) {
      const bool eighth = pc::vga::font_8x16[c.code * 16u + line] & 1;
      EXPECT_EQ(f.at(7, line), eighth ? white : black);
      EXPECT_EQ(f.at(8, line), c.repeats && eighth ? white : black)
          << "code " << std::hex << int(c.code) << " line " << std::dec << line;
    }
  }
  EXPECT_EQ(pc::vga::font_8x16[0xC4 * 16u + 7], 0xFF) << "the horizontal line reaches the eighth dot";
}

TEST_F(VgaBeam, BlinkingCharactersAndTheCursorBlinkOnTheFrameCount) {
  put_cell(0, 0xDB, 0x8F);  // blinking white block on black
  put_cell(1, 'x', 0x1F);   // the cursor cell: white on blue
  crtc(0x0E, 0);
  crtc(0x0F, 1);
  struct Case {
    std::uint64_t frame;
    bool character_on, cursor_on;
  };
  // Frames counted from power-on.
  const Case cases[] = {{1, true, true},   {7, true, true},    {8, true, false}, {15, true, false},
                        {16, false, true}, {31, false, false}, {32, true, true}};
  for (const Case& c : cases) {
    const Frame& f = shown(c.frame - 1);
    ASSERT_EQ(f.number, c.frame);
    EXPECT_EQ(f.at(0, 0), c.character_on ? white : black) << "frame " << c.frame;
    // Default shape: lines 13-14 (0Dh-0Eh) in the foreground, all nine dots.
    EXPECT_EQ(f.at(9 + 8, 13), c.cursor_on ? white : blue) << "frame " << c.frame;
    EXPECT_EQ(f.at(9 + 8, 14), c.cursor_on ? white : blue);
    EXPECT_EQ(f.at(9 + 8, 15), blue);
  }
  // With blinking off, bit 7 makes the background bright instead.
  (void)vga.read8(0x3DA);
  vga.write8(0x3C0, 0x30);
  vga.write8(0x3C0, 0x04);
  put_cell(0, ' ', 0x9F);
  EXPECT_EQ(shown(33).at(0, 0), (Rgb{85, 85, 255}));
}

TEST_F(VgaBeam, PresetRowScanShowsAPartial26thRow) {
  put_cell(25 * 80, 0xDB, 0x0F);  // row 25, just past the screen
  crtc(0x08, 5);
  const Frame& f = shown(0);
  EXPECT_EQ(f.at(0, 394), black) << "row 24, scan line 15";
  EXPECT_EQ(f.at(0, 395), white) << "row 25, scan line 0";
  EXPECT_EQ(f.at(0, 399), white) << "row 25, scan line 4";
}

// Position p of a 320-cell row (2880 dots) is shown at the left edge with start address
// p div 9 and panning ((p - 1) mod 9): 8 is no shift, 0-7 shift by 1-8 dots, and the dots
// coming in on the right are from the extra cell fetched.
TEST_F(VgaBeam, NineDotPanningPutsPixelColumnPAtTheLeftEdge) {
  crtc(0x13, 0xA0);
  std::uint32_t seed = 12345;
  for (std::uint32_t c = 0; c < 320 * 26; ++c) {
    seed = seed * 1103515245u + 12345u;
    put_cell(c, static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>((seed >> 24) & 0x7F));
  }
  // Unpanned pictures at every start address the cases touch, as the reference.
  std::uint64_t frame = 0;
  auto picture_at = [&](std::uint16_t start, std::uint8_t pan) {
    run_to(frame, 0);
    start_address(start);
    panning(pan);
    frame += 2;  // the start is taken at this frame's retrace, the panning at its end
    return shown(frame - 1);
  };
  for (std::uint32_t p : {4u, 9u, 10u, 17u, 1080u}) {
    const auto start = static_cast<std::uint16_t>(p / 9);
    const Frame a = picture_at(start, 0x08);
    const Frame b = picture_at(static_cast<std::uint16_t>(start + 1), 0x08);
    const Frame panned = picture_at(start, static_cast<std::uint8_t>(((p - 1) % 9) | 0x20));
    const std::uint32_t shift = p - start * 9;
    for (std::uint32_t y : {0u, 7u, 15u, 16u, 399u})
      for (std::uint32_t x = 0; x < 720; ++x) {
        const std::uint32_t dot = x + shift;
        const Rgb expected = dot < 720 ? a.at(dot, y) : b.at(dot - 9, y);
        ASSERT_EQ(panned.at(x, y), expected) << "p " << p << " x " << x << " y " << y;
      }
  }
}

TEST_F(VgaBeam, Mode0ShowsFortyNineDotCells) {
  ASSERT_TRUE(vga.set_mode(0x00));
  put_cell(39, 0xDB, 0x0F);
  const Frame& f = shown(0);
  EXPECT_EQ(f.width, 360u);
  EXPECT_EQ(f.height, 400u);
  EXPECT_EQ(f.at(39 * 9, 0), white);
  EXPECT_EQ(f.at(39 * 9 - 1, 0), black);
}

// ---------------------------------------------------------------------------------------
// Mode 13h scan-out

TEST_F(VgaBeam, Mode13hIsAnIndexedPictureWithTheFramesPalette) {
  ASSERT_TRUE(vga.set_mode(0x13));
  auto mem = vga.graphics_memory();
  mem[0] = 15;
  mem[199 * 320 + 319] = 4;
  const Frame& f = shown(0);
  ASSERT_EQ(f.width, 320u);
  ASSERT_EQ(f.height, 200u);
  ASSERT_TRUE(f.indexed);
  EXPECT_EQ(f.indices[0], 15);
  EXPECT_EQ(f.indices[199 * 320 + 319], 4);
  EXPECT_EQ(f.at(0, 0), white);
  EXPECT_EQ(f.at(319, 199), (Rgb{170, 0, 0}));
  EXPECT_EQ(f.palette[15 * 3], 255);
  EXPECT_EQ(f.palette[4 * 3], 170);
}

TEST_F(VgaBeam, Mode13hStartAddressCountsFourPixelsAndPanningHalfValues) {
  ASSERT_TRUE(vga.set_mode(0x13));
  auto mem = vga.graphics_memory();
  for (std::uint32_t i = 0; i < 64000; ++i) mem[i] = static_cast<std::uint8_t>(i % 251);
  run_to(0, 0);
  start_address(1);
  panning(4);  // two pixels
  const Frame& f = shown(1);
  EXPECT_EQ(f.indices[0], 6);
  EXPECT_EQ(f.indices[320], (320 + 6) % 251);
}

TEST_F(VgaBeam, APaletteChangeDuringTheDisplayMakesTheFrameRgb) {
  ASSERT_TRUE(vga.set_mode(0x13));
  run_to(0, 200);
  set_dac(0, {63, 0, 0});
  const Frame& f = shown(0);
  EXPECT_FALSE(f.indexed) << "no single palette describes it";
  EXPECT_EQ(f.at(0, 100), black);
  EXPECT_EQ(f.at(0, 101), (Rgb{255, 0, 0})) << "row 101 starts at scan line 202";
  // The same change made in the blanking belongs to the next frame, which stays indexed.
  run_to(1, 420);
  set_dac(0, {0, 63, 0});
  EXPECT_TRUE(shown(1).indexed);
  const Frame& g = shown(2);
  ASSERT_TRUE(g.indexed);
  EXPECT_EQ(g.palette[1], 255);
}

// ---------------------------------------------------------------------------------------
// BIOS video: cursor shape and the console on the text screen

TEST(VgaBios, CursorShapeGoesThroughTheCgaConversion) {
  struct Case {
    std::uint16_t cx;
    std::uint8_t height;
    std::uint8_t start, end;
  };
  const Case cases[] = {
      {0x0607, 16, 13, 14},  // the CGA underline
      {0x0C0D, 16, 13, 14},
      {0x0007, 16, 0, 15},   // a full block
      {0x0407, 16, 8, 15},   // the lower half
      {0x0003, 16, 0, 3},    // at the top: kept
      {0x0700, 16, 7, 0},    // wrapping with end 0: kept
      {0x0602, 16, 2, 15},   // wrapping: from the end line down
      {0x0607, 8, 6, 7},     // an 8-line cell needs no conversion
      {0x2607, 16, 0x26, 7}, // hidden
  };
  for (const Case& c : cases) {
    const pc::CursorLines lines = pc::bios_cursor_lines(c.cx, c.height);
    EXPECT_EQ(lines.start, c.start) << std::hex << c.cx;
    EXPECT_EQ(lines.end, c.end) << std::hex << c.cx;
  }
}

TEST(VgaBios, SetCursorShapeProgramsTheCrtc) {
  testing_support::HarnessMachine h;
  h.run([](pc::Cpu& cpu) {
    cpu.bios().set_video_mode(0x03);
    cpu.bios().set_cursor_shape(0x2607);
    cpu.dos().terminate(0);
  });
  EXPECT_TRUE(h.machine().vga().crtc(0x0A) & 0x20) << "cursor off";
  h.machine().bios().set_cursor_shape(0x0C0D);
  EXPECT_EQ(h.machine().vga().crtc(0x0A), 13);
  EXPECT_EQ(h.machine().vga().crtc(0x0B), 14);
}

TEST(VgaBios, DosConsoleOutputAppearsAtTheCursorAndScrolls) {
  testing_support::HarnessMachine h;
  auto run = h.run([](pc::Cpu& cpu) {
    cpu.bios().set_video_mode(0x03);
    static constexpr char first[] = "AB\r\nC";
    cpu.dos().write(1, {reinterpret_cast<const std::uint8_t*>(first), sizeof first - 1});
    static constexpr char second[] = "x\bD$ignored";
    cpu.dos().print_dollar({reinterpret_cast<const std::uint8_t*>(second), sizeof second - 1});
    cpu.dos().terminate(0);
  });
  ASSERT_EQ(run.standard_output, "AB\r\nCx\bD");
  pc::Vga& vga = h.machine().vga();
  auto text = vga.text_memory();
  EXPECT_EQ(text[0], 'A');
  EXPECT_EQ(text[2], 'B');
  EXPECT_EQ(text[160], 'C');
  EXPECT_EQ(text[162], 'D') << "backspace went back over the x";
  EXPECT_EQ(vga.crtc(0x0E) << 8 | vga.crtc(0x0F), 82) << "cursor after the D";

  // 24 more line feeds push row 0 off the top.
  std::vector<std::uint8_t> feeds(24, '\n');
  h.machine().bios().teletype(feeds);
  EXPECT_EQ(text[0], 'C');
  EXPECT_EQ(text[2], 'D');
  EXPECT_EQ(text[24 * 160], ' ');
}

}  // namespace
