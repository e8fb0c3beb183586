// The song is laid out for the visual sequence: a run of the built intro with the built
// song shows that the second pass reaches order position 1 just after the falling-letter
// message's last picture, that the fade then runs over that whole pattern, seeing every
// row, down to silence, that the closing and the whole intro stay short, and that the
// music over the message's last seconds holds its level on the way there. Every figure
// comes from the run's bus trace and sound; the song itself only says which interrupt
// moves the player on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/executable.h"
#include "tools/s3m_writer/s3m_writer.h"
#include "tools/song_builder/score.h"

namespace {

using testing_support::read_file;
using testing_support::run_executable;
using testing_support::TempDir;

// Frames the visual sequence shows before its closing: the slide-in, the flash and the
// message; and the closing's slide-out.
constexpr int slide_in_frames = 25;
constexpr int flash_frames = 19 + 35;
constexpr int message_frames = 1279;
constexpr int slide_out_frames = 50;

// --- the run, as the trace tells it -----------------------------------------------------

struct RunTimes {
  std::int64_t playback_start = -1;     // the intro installs its timer handler
  std::vector<std::int64_t> irqs;       // timer interrupts from then on
  std::vector<std::int64_t> retraces;   // completed waits for the vertical retrace
  std::vector<std::int64_t> frames;     // pictures shown that differ from the one before
  std::int64_t card_reset = -1;         // the closing silences the card by a reset
  std::int64_t exit = -1;

  // Time of the n-th timer interrupt after the handler went in (n from 1).
  std::int64_t irq(std::size_t n) const { return irqs.at(n - 1); }
  std::size_t irqs_before(std::int64_t t) const {
    return static_cast<std::size_t>(std::lower_bound(irqs.begin(), irqs.end(), t) - irqs.begin());
  }
  // The picture that the copy after the n-th retrace wait put on the screen (n from 1).
  std::int64_t picture_after_retrace(std::size_t n) const {
    return *std::lower_bound(frames.begin(), frames.end(), retraces.at(n - 1));
  }
};

RunTimes read_trace(const std::string& trace) {
  RunTimes r;
  std::istringstream in(trace);
  std::string line;
  bool in_retrace = true;
  bool reset_register_selected = false;
  const std::string card_register_select = "0343", card_data_high = "0345";  // card at 240
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::int64_t t = 0;
    std::string event, a, b;
    fields >> t >> event >> a >> b;
    if (event == "int" && a == "21" && b == "2508" && r.playback_start < 0) {
      r.playback_start = t;
    } else if (event == "irq" && r.playback_start >= 0) {
      r.irqs.push_back(t);
    } else if (event == "in8" && a == "03da") {
      const bool now = (std::stoi(b, nullptr, 16) & 0x08) != 0;
      if (now && !in_retrace) r.retraces.push_back(t);
      in_retrace = now;
    } else if (event == "frame") {
      r.frames.push_back(t);
    } else if (event == "out8" && r.playback_start >= 0 && r.card_reset < 0) {
      if (a == card_register_select) {
        reset_register_selected = b == "4c";
      } else if (a == card_data_high && reset_register_selected && b == "00") {
        r.card_reset = t;
      }
    } else if (event == "exit") {
      r.exit = t;
    }
  }
  return r;
}

// --- the song, as the player walks it ---------------------------------------------------

struct RowPlayed {
  std::size_t first_tick;  // player ticks before this row, from the start of playback
  std::size_t position;    // order-list position
  std::size_t row;
  int speed;
};

// The rows in the order the player plays them, through the order list twice over, with
// the speed changes, breaks and jumps on the way. Player tick k is timer interrupt
// 2 (k + 1): the first interrupt after the start only counts.
std::vector<RowPlayed> rows_played(const s3m_writer::Module& m, int passes) {
  std::vector<RowPlayed> rows;
  std::size_t tick = 0;
  int speed = m.speed;
  std::size_t position = 0, row = 0;
  for (int pass = 0; pass < passes;) {
    const std::uint8_t entry = position < m.orders.size() ? m.orders[position] : s3m_writer::order_end;
    if (entry == s3m_writer::order_end) {
      position = 0;
      row = 0;
      ++pass;
      continue;
    }
    if (entry == s3m_writer::order_skip) {
      ++position;
      continue;
    }
    std::optional<std::size_t> next_position, break_row;
    for (; row < 64; ++row) {
      const auto& cells = m.patterns.at(entry).rows.at(row);
      for (const auto& c : cells) {
        if (c.command == s3m_writer::command('A') && c.info > 0) speed = c.info;
        if (c.command == s3m_writer::command('B')) next_position = c.info;
        if (c.command == s3m_writer::command('C')) break_row = (c.info >> 4) * 10 + (c.info & 0x0F);
      }
      rows.push_back({tick, position, row, speed});
      tick += static_cast<std::size_t>(speed);
      if (break_row || next_position) break;
    }
    row = break_row.value_or(0);
    position = next_position.value_or(position + 1);
    if (next_position && *next_position <= rows.back().position) ++pass;
  }
  return rows;
}

// --- the sound --------------------------------------------------------------------------

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
};

Wav read_wav(const std::string& bytes) {
  Wav w;
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = u32(at + 4);
    if (id == "fmt ") {
      w.channels = static_cast<int>(u16(at + 10));
      w.rate = static_cast<int>(u32(at + 12));
    } else if (id == "data") {
      const std::size_t n = std::min(size, bytes.size() - at - 8) / 2;
      w.samples.resize(n);
      std::memcpy(w.samples.data(), bytes.data() + at + 8, n * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// Root mean square of the sound between two virtual times, in microseconds.
double level(const Wav& w, std::int64_t from_us, std::int64_t to_us) {
  const auto frame_at = [&](std::int64_t us) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(us * w.rate / 1000000), 0,
                                   w.samples.size() / static_cast<std::size_t>(w.channels));
  };
  const std::size_t a = frame_at(from_us) * static_cast<std::size_t>(w.channels);
  const std::size_t b = frame_at(to_us) * static_cast<std::size_t>(w.channels);
  if (b <= a) return 0.0;
  double sum = 0.0;
  for (std::size_t i = a; i < b; ++i) sum += double(w.samples[i]) * w.samples[i];
  return std::sqrt(sum / double(b - a));
}

// --- the whole intro --------------------------------------------------------------------

TEST(SongTiming, SecondHomecomingFollowsTheMessageAndTheIntroEndsSoon) {
  const std::filesystem::path song = MOLK_SONG_FILE;
  ASSERT_TRUE(std::filesystem::exists(song)) << "the build writes " << song;
  TempDir dir;
  const auto trace_path = dir / "trace.txt";
  const auto wav_path = dir / "intro.wav";
  const auto run = run_executable("intro",
                                  {"--headless", "--dir", song.parent_path().string(), "--trace", trace_path.string(),
                                   "--trace-reads", "--wav", wav_path.string()},
                                  {{"ULTRASND", "240,3,3,5,5"}});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const RunTimes t = read_trace(read_file(trace_path));
  ASSERT_GE(t.playback_start, 0) << "the timer handler never went in";
  ASSERT_GE(t.card_reset, 0) << "the closing never silenced the card";
  ASSERT_GE(t.exit, 0);
  const std::size_t message_end_wait = slide_in_frames + flash_frames + message_frames;
  ASSERT_GT(t.retraces.size(), message_end_wait + slide_out_frames);

  const std::int64_t message_last = t.picture_after_retrace(message_end_wait);
  const std::int64_t slide_out_first = t.picture_after_retrace(t.retraces.size() - slide_out_frames + 1);

  // Where the song is when: the interrupt that takes the player to position 1 on the
  // second pass, and the one that starts row 63 there.
  // (The song file is this score built, which the song builder's tests check.)
  const std::string score = std::string(MOLK_ASSETS_DIR) + "/song/molk20.score";
  const s3m_writer::Module module = song::build_module(read_file(score), score);
  const std::vector<RowPlayed> rows = rows_played(module, 2);
  std::vector<const RowPlayed*> homecoming;
  for (const RowPlayed& r : rows) {
    if (r.position == 1 && r.row == 0) homecoming.push_back(&r);
  }
  ASSERT_EQ(homecoming.size(), 2u) << "position 1 is played once on each pass, from row 0";
  const RowPlayed& second = *homecoming[1];
  const RowPlayed* row_63 = nullptr;
  for (const RowPlayed& r : rows) {
    if (r.position == 1 && r.row == 63 && r.first_tick > second.first_tick) row_63 = &r;
  }
  ASSERT_NE(row_63, nullptr) << "the second pass plays position 1 through row 63";
  const std::size_t arrival_irq = 2 * second.first_tick;
  const std::size_t row_63_irq = 2 * row_63->first_tick;
  ASSERT_LT(row_63_irq + 6, t.irqs.size());
  const std::int64_t arrival = t.irq(arrival_irq);

  // The fade ended on row 63 of that pass: the card goes silent within a frame of it.
  EXPECT_GE(t.card_reset, t.irq(row_63_irq));
  EXPECT_LT(t.card_reset, t.irq(row_63_irq + 6));

  // It started from row 0 and lowered the volume on all 64 rows: the message ended
  // before position 1 came round, on a row other than 0, so the remembered row differs.
  const std::size_t player_ticks_at_end = t.irqs_before(message_last) / 2;
  const auto playing_at_end =
      std::find_if(rows.rbegin(), rows.rend(), [&](const RowPlayed& r) { return r.first_tick <= player_ticks_at_end; });
  ASSERT_NE(playing_at_end, rows.rend());
  EXPECT_NE(playing_at_end->row, 0u);
  EXPECT_GT(arrival, message_last);

  const double arrival_after_message = static_cast<double>(arrival - message_last) / 1e6;
  const double message_to_slide_out = static_cast<double>(slide_out_first - message_last) / 1e6;
  const double whole_intro = static_cast<double>(t.exit) / 1e6;
  const auto seconds = [](std::int64_t us) { return static_cast<double>(us) / 1e6; };
  std::cout << "message's last picture " << seconds(message_last) << " s; second arrival at position 1 "
            << seconds(arrival) << " s (" << arrival_after_message << " s later); slide-out's first frame "
            << seconds(slide_out_first) << " s (" << message_to_slide_out << " s after the message); exit "
            << whole_intro << " s\n";
  EXPECT_LE(arrival_after_message, 1.5);
  EXPECT_LE(message_to_slide_out, 5.0);
  EXPECT_LE(whole_intro, 48.0);

  // The fade sees every row of position 1: each lasts longer than the longest frame shown
  // while it runs, so no row passes between two looks at the position.
  std::int64_t longest_frame = 0;
  for (std::size_t k = 1; k < t.frames.size(); ++k) {
    if (t.frames[k - 1] >= arrival && t.frames[k] <= t.card_reset) {
      longest_frame = std::max(longest_frame, t.frames[k] - t.frames[k - 1]);
    }
  }
  ASSERT_GT(longest_frame, 0);
  for (const RowPlayed& r : rows) {
    if (r.position != 1 || r.first_tick < second.first_tick) continue;
    const std::size_t first_irq = 2 * r.first_tick;
    const std::size_t next_irq = first_irq + 2 * static_cast<std::size_t>(r.speed);
    EXPECT_GT(t.irq(next_irq) - t.irq(first_irq), longest_frame) << "row " << r.row;
  }

  // As heard: loud as the fade begins, silent by its last row, quiet after the reset.
  const Wav wav = read_wav(read_file(wav_path));
  ASSERT_GT(wav.rate, 0);
  const std::int64_t row_us = (t.irq(row_63_irq) - arrival) / 63;
  const double at_start = level(wav, arrival, arrival + 4 * row_us);
  const double near_end = level(wav, t.irq(row_63_irq) - 4 * row_us, t.irq(row_63_irq));
  const double after = level(wav, t.card_reset + 50000, slide_out_first + 1000000);
  EXPECT_GT(at_start, 1000.0) << "the homecoming plays out loud when the fade begins";
  EXPECT_LT(near_end, at_start / 15) << "the fade takes the music down to nearly nothing";
  EXPECT_LT(after, 50.0) << "the card is silent during the slide-out";

  // Over the message's last pages the music climbs to the homecoming instead of dropping
  // back to a quiet start: no second of the 10 s before the message's last picture is
  // more than 4 dB below the median second of the music until then.
  std::vector<double> seconds_db;
  for (std::int64_t from = t.playback_start; from + 1000000 <= message_last; from += 1000000) {
    seconds_db.push_back(20.0 * std::log10(std::max(level(wav, from, from + 1000000), 1.0) / 32768.0));
  }
  ASSERT_GT(seconds_db.size(), 20u);
  std::vector<double> sorted = seconds_db;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double median_db = sorted[sorted.size() / 2];
  std::cout << "median second " << median_db << " dBFS; the 10 s before the message's last picture:";
  for (std::int64_t end = message_last; end > message_last - 10000000; end -= 1000000) {
    const double db = 20.0 * std::log10(std::max(level(wav, end - 1000000, end), 1.0) / 32768.0);
    std::cout << ' ' << db;
    EXPECT_GE(db, median_db - 4.0) << "the second ending " << seconds(message_last - end) << " s before the message's end";
  }
  std::cout << '\n';
}

}  // namespace
