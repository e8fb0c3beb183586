// The closing: the music fade against a stand-in for the player's song position, the
// choices for songs that cannot give it order position 1 and row 63, the stop and
// silence of the card, and the slide-out frames.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/dos/dos_services.h"
#include "intro/gus/card.h"
#include "intro/player/playback.h"
#include "tests/intro/visual_fixture.h"

namespace {

using intro::Program;
using testing_support::retrace_waits;
using visual_testing::VisualMachine;

// Stands in for the player on the timer interrupt: counts TickCounter as the player
// does and walks a song of `rows_per_position` rows per order position, one row every
// `interrupts_per_row` interrupts, going on after a position's last row to the position
// `next_position` names (by default the next one, and position 0 after the last). It
// stops moving once the main line sets bit 0 of SoundState, and notes where that
// happened.
struct StandInSong {
  Program* p = nullptr;
  std::vector<int> rows_per_position = {64, 64};
  std::vector<std::uint16_t> next_position;  // empty: each position goes on to the next
  int interrupts_per_row = 12;
  int interrupts = 0;
  std::optional<std::pair<std::uint16_t, std::uint8_t>> stopped_at;
  int volume_lowerings_seen = 0;

  static void tick(void* context) {
    auto& s = *static_cast<StandInSong*>(context);
    Program& p = *s.p;
    ++p.run.TickCounter;
    if (p.run.SoundState == 0) {
      if (++s.interrupts % s.interrupts_per_row == 0) s.next_row();
    } else if (!s.stopped_at) {
      s.stopped_at = std::pair{p.playback.order_index, p.playback.row};
    }
    p.machine.out8(0x20, 0x20);
  }
  void next_row() {
    Program& q = *p;
    ++q.playback.rows_played;
    if (q.playback.row + 1 < rows_per_position[q.playback.order_index]) {
      ++q.playback.row;
      return;
    }
    q.playback.row = 0;
    q.playback.order_index =
        next_position.empty()
            ? static_cast<std::uint16_t>((q.playback.order_index + 1) % rows_per_position.size())
            : next_position[q.playback.order_index];
  }
};

struct ClosingRun {
  std::uint8_t volume_after = 0;
  std::uint8_t sound_state_after = 0;
  std::optional<std::pair<std::uint16_t, std::uint8_t>> stopped_at;
  int fade_frames = 0;        // shown before the card was silenced
  int slide_out_frames = 0;   // shown after it
  bool card_silenced = false;
  bool timer_given_back = false;
  std::uint8_t final_mode = 0;
};

struct Song {
  std::vector<std::uint8_t> orders = {0, 1};
  std::vector<int> rows_per_position = {64, 64};
  std::vector<std::uint16_t> next_position;
  int interrupts_per_row = 12;
  std::uint16_t start_order = 0;
  std::uint8_t start_row = 10;
  std::uint8_t volume = 64;
  bool card = true;
  std::uint16_t pattern_count = 0xFE;  // every entry below the markers names a pattern
};

ClosingRun run_closing_on(const Song& song) {
  VisualMachine m;
  StandInSong stand_in;
  stand_in.rows_per_position = song.rows_per_position;
  stand_in.next_position = song.next_position;
  stand_in.interrupts_per_row = song.interrupts_per_row;
  ClosingRun out;
  std::size_t silence_at = std::string::npos;
  std::string trace;
  pc::InterruptVector bios_timer;
  auto run = m.run([&](Program& p) {
    stand_in.p = &p;
    p.card.card_base_port = 0x240;
    if (!song.card) intro::set_no_card(p);
    // As the main line does, so the order list gets a block of its own.
    p.machine.dos_resize_block(p.machine.dos_get_psp(), 0x4000);
    p.song.vars.order_count = static_cast<std::uint16_t>(song.orders.size());
    p.song.vars.pattern_count = song.pattern_count;
    p.song.vars.order_list = intro::block_alloc(p, static_cast<std::uint16_t>(song.orders.size()));
    std::copy(song.orders.begin(), song.orders.end(), intro::block_bytes(p, p.song.vars.order_list).begin());
    p.song.vars.global_volume = song.volume;
    p.playback.order_index = song.start_order;
    p.playback.row = song.start_row;
    p.machine.bios_set_video_mode(0x13);
    intro::init_screen_tables(p);
    bios_timer = intro::get_interrupt_vector(p, 8);
    p.playback.saved_timer_vector = bios_timer;
    intro::set_timer_divisor(p, 11927);
    intro::set_interrupt_vector(p, 8, {&StandInSong::tick, &stand_in});
    const std::size_t from = m.trace_now().size();
    intro::run_closing(p);
    trace = m.trace_now().substr(from);
    out.volume_after = p.song.vars.global_volume;
    out.sound_state_after = p.run.SoundState;
    out.timer_given_back = m.harness.machine().vector(8).handler == bios_timer.handler;
    out.final_mode = m.harness.machine().vga().mode();
  });
  EXPECT_EQ(run.result.exit_code, 0) << "the closing did not end";
  // card_silence begins with the reset register: select 0x4C, write 0.
  silence_at = trace.find("out8 0343 4c");
  out.card_silenced = silence_at != std::string::npos;
  const std::size_t split = out.card_silenced ? silence_at : 0;
  out.fade_frames = retrace_waits(trace.substr(0, split));
  out.slide_out_frames = retrace_waits(trace.substr(split));
  out.stopped_at = stand_in.stopped_at;
  return out;
}

using Position = std::pair<std::uint16_t, std::uint8_t>;

// Given our kind of song, when the closing begins on order position 0, then the fade
// waits for position 1, lowers the volume once per row from row 0 to row 63, stops
// the player there and silences the card, and the panel slides out in 50 frames.
TEST(MusicFade, FadesRowByRowOnPositionOneAndStopsOnRow63) {
  const ClosingRun r = run_closing_on(Song{});
  EXPECT_EQ(r.volume_after, 0) << "64 rows seen with another row remembered take 64 to 0";
  EXPECT_EQ(r.sound_state_after, 0x01);
  ASSERT_TRUE(r.stopped_at);
  EXPECT_EQ(*r.stopped_at, (Position{1, 63}));
  EXPECT_TRUE(r.card_silenced);
  // Position 0 from row 10 and position 1: 118 rows of 12 interrupts, 3 per frame.
  EXPECT_GE(r.fade_frames, 118 * 12 / 4);
  EXPECT_LE(r.fade_frames, 118 * 12 / 3 + 1);
  EXPECT_EQ(r.slide_out_frames, 50);
  EXPECT_TRUE(r.timer_given_back);
  EXPECT_EQ(r.final_mode, 0x03);
}

// The fade's variations: where it starts, how low it takes the volume, and how it ends
// when the song cannot give it row 63 on position 1.
TEST(MusicFade, StartFloorAndEndingRules) {
  struct Case {
    const char* what;
    Song song;
    std::uint8_t volume_after;
    std::optional<Position> stopped_at;  // nullopt: not pinned
    int max_fade_frames;
  };
  Song from_position_one;
  from_position_one.start_order = 1;
  from_position_one.start_row = 5;
  Song low_volume;
  low_volume.volume = 10;
  Song skip_marker;
  skip_marker.orders = {0, 0xFE};
  Song end_marker;
  end_marker.orders = {0, 0xFF, 0, 1};
  end_marker.rows_per_position = {64, 64, 64, 64};
  Song missing_pattern;  // the player passes over a pattern number the song does not have
  missing_pattern.orders = {0, 5};
  missing_pattern.pattern_count = 2;
  Song breaks_early;  // position 1 always breaks off after row 31
  breaks_early.rows_per_position = {64, 32};
  Song rows_faster_than_frames;  // a row every interrupt: row 63 may go unseen
  rows_faster_than_frames.interrupts_per_row = 1;
  rows_faster_than_frames.start_row = 0;
  const std::vector<Case> cases = {
      {"message ends inside position 1: the fade starts at once, from the row reached", from_position_one, 64 - 58,
       Position{1, 63}, 58 * 12 / 3 + 1},
      {"a fade step at volume 0 leaves it at 0", low_volume, 0, Position{1, 63}, 118 * 12 / 3 + 1},
      {"entry 1 a skip marker: no fade, stopped at once", skip_marker, 64, Position{0, 10}, 0},
      {"entry 1 an end marker: no fade, stopped at once", end_marker, 64, Position{0, 10}, 0},
      {"entry 1 a pattern the song lacks: no fade, stopped at once", missing_pattern, 64, Position{0, 10}, 0},
      {"position 1 left twice without row 63: the fade ends", breaks_early, 0, std::nullopt,
       (54 + 32 + 64 + 32) * 12 / 3 + 2},
      {"rows faster than frames: the fade still ends", rows_faster_than_frames, 0, std::nullopt, 4 * 128 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClosingRun r = run_closing_on(c.song);
    if (c.stopped_at) {
      ASSERT_TRUE(r.stopped_at);
      EXPECT_EQ(*r.stopped_at, *c.stopped_at);
    }
    if (c.song.rows_per_position[1] == 32) {
      // Two visits of 32 rows, 32 lowerings on each: the first sees row 0 against row 10
      // remembered, the second row 0 against row 31 remembered from the first.
      EXPECT_EQ(r.volume_after, 0);
      ASSERT_TRUE(r.stopped_at);
      EXPECT_EQ(r.stopped_at->first, 0) << "ended after leaving position 1 the second time";
    } else if (c.song.interrupts_per_row != 1) {
      EXPECT_EQ(r.volume_after, c.volume_after);
    }
    EXPECT_EQ(r.sound_state_after, 0x01);
    EXPECT_TRUE(r.card_silenced);
    EXPECT_LE(r.fade_frames, c.max_fade_frames);
    EXPECT_EQ(r.slide_out_frames, 50);
  }
}

// Given a song that never comes back to order position 1, then once it has played as
// many rows as its order list holds (64 per position) the fade runs where the song is,
// one step per new row, down to 0, and the closing goes on as usual.
TEST(MusicFade, ASongThatNeverReturnsToPositionOneFadesWhereItPlays) {
  struct Case {
    const char* what;
    Song song;
    int rows_before_the_fade;
  };
  Song loops_later_positions;  // a jump from position 3 back to 2, for ever
  loops_later_positions.orders = {0, 1, 2, 3};
  loops_later_positions.rows_per_position = {64, 64, 64, 64};
  loops_later_positions.next_position = {1, 2, 3, 2};
  loops_later_positions.start_order = 2;
  Song repeats_one_row;  // position 0 jumps to its own row 0: order_index and row never change
  repeats_one_row.rows_per_position = {1, 64};
  repeats_one_row.next_position = {0, 0};
  repeats_one_row.start_row = 0;
  Song low_volume = loops_later_positions;
  low_volume.volume = 20;
  const std::vector<Case> cases = {
      {"a jump loops the later positions", loops_later_positions, 4 * 64},
      {"one row repeats for ever", repeats_one_row, 2 * 64},
      {"the fade ends when the volume reaches 0", low_volume, 4 * 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClosingRun r = run_closing_on(c.song);
    EXPECT_EQ(r.volume_after, 0);
    EXPECT_EQ(r.sound_state_after, 0x01);
    EXPECT_TRUE(r.card_silenced);
    ASSERT_TRUE(r.stopped_at);
    EXPECT_NE(r.stopped_at->first, 1);
    // The wait and then one lowering per row, 12 interrupts a row, at least 3 a frame.
    const int rows = c.rows_before_the_fade + c.song.volume;
    EXPECT_GE(r.fade_frames, (rows - 2) * 12 / 4);
    EXPECT_LE(r.fade_frames, rows * 12 / 3 + 2);
    EXPECT_EQ(r.slide_out_frames, 50);
    EXPECT_TRUE(r.timer_given_back);
    EXPECT_EQ(r.final_mode, 0x03);
  }
}

// Given a song that comes back to position 1 within one pass, however late, then the
// fade waits for it there instead of fading early.
TEST(MusicFade, ASongThatComesBackToPositionOneWithinAPassFadesThere) {
  Song song;  // from position 2 it reaches position 1 after 187 rows, a pass being 256
  song.orders = {0, 1, 2, 3};
  song.rows_per_position = {64, 64, 64, 64};
  song.start_order = 2;
  song.start_row = 5;
  const ClosingRun r = run_closing_on(song);
  EXPECT_EQ(r.volume_after, 0);
  ASSERT_TRUE(r.stopped_at);
  EXPECT_EQ(*r.stopped_at, (Position{1, 63}));
}

// Given no card, then the closing touches neither the volume nor SoundState, never
// silences the card, and slides out in 50 frames paced by the timer.
TEST(MusicFade, WithoutACardTheSlideOutFollowsAtOnce) {
  Song song;
  song.card = false;
  const ClosingRun r = run_closing_on(song);
  EXPECT_EQ(r.volume_after, 64);
  EXPECT_EQ(r.sound_state_after, 0xFF);
  EXPECT_FALSE(r.card_silenced);
  EXPECT_EQ(r.fade_frames + r.slide_out_frames, 50);
  EXPECT_TRUE(r.timer_given_back);
  EXPECT_EQ(r.final_mode, 0x03);
}

// Given the slide-out, then frame k shows the background across all 320 columns from
// the scroll offset the previous frame left, with panel rows 4k to 199 at the top;
// the first shows the whole panel and the last its lowest 4 rows.
TEST(SlideOut, ThePanelMovesUpFourRowsPerFrameOverTheFullWidthBackground) {
  VisualMachine m;
  visual_testing::PictureLog log;
  m.harness.machine().vga().set_picture_sink(&log);
  const std::uint16_t start_offset = 57112;
  m.run([&](Program& p) {
    p.machine.bios_set_video_mode(0x13);
    intro::init_screen_tables(p);
    visual_testing::start_counting_timer(p);
    p.visual.ScrollOffset = start_offset;
    intro::run_slide_out(p);
    EXPECT_EQ(p.visual.ScrollOffset, static_cast<std::uint16_t>(start_offset - 50 * 324));
    intro::present_frame(p);
  });
  ASSERT_EQ(log.pictures.size(), 51u) << "the cleared screen and 50 frames";
  for (int k = 0; k < 50; ++k) {
    const auto& picture = log.pictures[static_cast<std::size_t>(k + 1)];
    const auto offset = static_cast<std::uint16_t>(start_offset - 324 * k);
    const int panel_rows = 200 - 4 * k;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t expected =
            (x < 100 && y < panel_rows)
                ? intro::PanelImage[static_cast<std::size_t>((y + 4 * k) * 100 + x)]
                : intro::BackgroundImage[static_cast<std::uint16_t>(offset + 320 * y + x)];
        ASSERT_EQ(picture[static_cast<std::size_t>(y * 320 + x)], expected) << "frame " << k << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
