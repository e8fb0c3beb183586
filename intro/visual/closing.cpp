// The closing: the music fades out row by row on the song's second order position (or,
// for a song that does not come back to it, wherever it plays), the player is stopped
// and the card silenced, then the panel slides up over the
// full-width background, the timer is given back and the screen returns to text mode.
#include <algorithm>
#include <cstring>

#include "intro/assets/assets.h"
#include "intro/dos/dos_services.h"
#include "intro/gus/card.h"
#include "intro/player/playback.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"
#include "intro/visual/visual.h"

namespace intro {

namespace {

constexpr std::uint8_t bios_mode_text_80 = 0x03;
constexpr std::uint16_t fade_order_position = 1;
constexpr std::uint8_t fade_last_row = 63;
// Leaving the fade position this often without its last row ends the fade: the song
// cannot give it that row (a break earlier in the pattern, or rows faster than frames).
constexpr int fade_position_leaves_limit = 2;
// A song that stays away from the fade position for as many rows as one pass of its
// order list holds will not come back to it (a jump loops the later positions, or the
// position is passed over): the fade then runs wherever the song is.
constexpr std::uint32_t rows_per_order_position = 64;
constexpr int slide_out_frames = 50;
constexpr int slide_out_rows_per_frame = 4;

// Whether the order list holds a pattern at the fade position. A marker there (or no
// entry at all) means the song never plays it, and a fade would wait for ever.
bool song_plays_fade_position(Program& p) {
  const SongVariables& song = p.song.vars;
  if (song.order_count <= fade_order_position || song.order_list == 0) return false;
  const std::uint8_t entry = block_bytes(p, song.order_list)[fade_order_position];
  // The player passes over entries that name no pattern.
  return order_entry_names_pattern(song, entry);
}

// Lowers the volume once for each frame that sees a new row, wherever the song plays,
// until it is 0. Rows are counted, not compared, so a song that repeats one row for
// ever still fades.
void fade_where_the_song_is(Program& p) {
  std::uint32_t rows_seen = read_rows_played(p);
  while (read_global_volume(p) > 0) {
    compose_frame(p);
    present_frame(p);
    const std::uint32_t rows = read_rows_played(p);
    if (rows != rows_seen) {
      lower_global_volume(p);
      rows_seen = rows;
    }
  }
}

}  // namespace

void run_music_fade(Program& p) {
  if (!song_plays_fade_position(p)) return;
  const std::uint32_t rows_of_one_pass = std::uint32_t{p.song.vars.order_count} * rows_per_order_position;
  std::uint8_t remembered_row = read_row(p);
  bool was_at_fade_position = false;
  int leaves = 0;
  std::uint32_t rows_when_last_at_fade_position = read_rows_played(p);
  for (;;) {
    compose_frame(p);
    present_frame(p);
    const std::uint16_t order = read_order_index(p);
    if (order != fade_order_position) {
      if (was_at_fade_position && ++leaves >= fade_position_leaves_limit) return;
      was_at_fade_position = false;
      if (read_rows_played(p) - rows_when_last_at_fade_position >= rows_of_one_pass) {
        fade_where_the_song_is(p);
        return;
      }
      continue;
    }
    was_at_fade_position = true;
    rows_when_last_at_fade_position = read_rows_played(p);
    const std::uint8_t row = read_row(p);
    if (row != remembered_row) {
      lower_global_volume(p);
      remembered_row = row;
    }
    if (row == fade_last_row) return;
  }
}

void run_slide_out(Program& p) {
  VisualState& v = p.visual;
  std::uint8_t* screen = v.VirtualScreen.data();
  const std::uint8_t* ring = BackgroundImage.data();
  for (int k = 0; k < slide_out_frames; ++k) {
    // The background now fills all 320 columns, read on from where the last frame left it.
    const std::size_t start = v.ScrollOffset;
    const std::size_t first = std::min(screen_bytes, BackgroundImage.size() - start);
    std::memcpy(screen, ring + start, first);
    std::memcpy(screen + first, ring, screen_bytes - first);
    v.ScrollOffset = static_cast<std::uint16_t>(v.ScrollOffset - scroll_step);
    const int panel_rows = panel_height - slide_out_rows_per_frame * k;
    for (int row = 0; row < panel_rows; ++row)
      std::memcpy(screen + screen_width * row,
                  PanelImage.data() + panel_width * (slide_out_rows_per_frame * k + row), panel_width);
    present_frame(p);
  }
}

void run_closing(Program& p) {
  if (read_sound_state(p) != sound_state_no_card) {
    run_music_fade(p);
    stop_player_for_good(p);
    card_silence(p);
  }
  run_slide_out(p);
  stop_playback(p);
  p.machine.bios_set_video_mode(bios_mode_text_80);
}

}  // namespace intro
