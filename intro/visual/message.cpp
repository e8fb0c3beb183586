// The falling-letter message: the dedication script, the letters that drop from above
// the screen and swing onto their rows like damped springs, and the page cycle of
// filling, settling and clearing. It counts frames only and never looks at the music.
#include <algorithm>
#include <cstring>
#include <span>

#include "intro/assets/assets.h"
#include "intro/program.h"
#include "intro/visual/visual.h"

namespace intro {

namespace {

constexpr char script_text[] =
    // Page 1
    "THIS_INTRO_IS" "\x01" "DEDICATED_TO" "\x01" "THE_GOOD_WORK" "\x01" "OF_MOLK" "\x01"
    "\x01"
    "`CAUSE" "\x01" "MOLK_MANAGED" "\x01" "TO_REACH_THE" "\x01" "AGE_OF_20 ]" "\x01"
    "\x01"
    "SO_A_HAPPY" "\x01" "BIRTHDAY" "\x02"
    // Page 2
    "THE_INTRO_IS" "\x01" "A_BIT_TOO" "\x01" "LATE_THOUGH" "\x01"
    "\x01"
    "BUT_IT`S_HERE" "\x01" "AND_YOU_SHALL" "\x01" "BLOODY_WELL" "\x01" "ENJOY_IT_OR" "\x01"
    "I`LL_HIT_YOU" "\x01" "^" "\x02"
    // Page 3
    "WELL" "\x01" "\x01" "THAT`S_IT" "\x01" "\x01" "PRESS_ESC" "\x02"
    // Page 4
    "HEHE_DIDN`T" "\x01" "WORK_DID_IT?" "\x01" "\x01" "\x01" "\x01" "\x01" "[" "\x02"
    // Page 5
    "BYE_BYE" "\x02"
    "\x03";
static_assert(sizeof script_text - 1 == message_script_bytes);

constexpr std::array<std::uint8_t, message_script_bytes> make_script() {
  std::array<std::uint8_t, message_script_bytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(script_text[i]);
  return bytes;
}

constexpr std::uint8_t blank_underscore = 0x5F;
constexpr std::uint8_t blank_space = 0x20;
// The spring: one sixteenth of a row per frame per row of distance, in 16.16.
constexpr std::int32_t spring_pull = 4096;
// A letter on its row whose speed is below this (as an unsigned number, so a rising
// letter never qualifies) has come to rest.
constexpr std::uint32_t rest_speed_limit = 8;

// Four screen bytes: those the keep mask marks stay, the glyph's bytes (0 where the mask
// keeps) are merged in.
void blend_word(std::uint8_t* target, const std::uint8_t* source, const std::uint8_t* keep) {
  std::uint32_t screen_word, glyph_word, keep_word;
  std::memcpy(&screen_word, target, 4);
  std::memcpy(&glyph_word, source, 4);
  std::memcpy(&keep_word, keep, 4);
  screen_word = (screen_word & keep_word) | glyph_word;
  std::memcpy(target, &screen_word, 4);
}

void clear_page(Program& p) {
  LetterTable& table = p.visual.letters;
  for (;;) {
    compose_frame(p);
    if (table.count > 0) --table.count;
    if (table.count == 0) {
      present_frame(p);
      return;
    }
    for (std::size_t i = 0; i < table.count; ++i) {
      const LetterSprite& letter = table.records[i];
      draw_glyph(p, letter.glyph, letter.x, whole_row(letter.position_y));
    }
    present_frame(p);
  }
}

}  // namespace

const std::array<std::uint8_t, message_script_bytes> MessageScript = make_script();

void add_letter(Program& p, std::uint8_t glyph, std::uint16_t x, std::int16_t target_y) {
  LetterTable& table = p.visual.letters;
  // The script never comes near the table's size; a full table takes no more cells.
  if (table.count >= table.records.size()) return;
  table.records[table.count++] = LetterSprite{glyph, x, target_y, letter_start_position, 0, letter_moving};
}

bool step_letters(Program& p) {
  LetterTable& table = p.visual.letters;
  bool any_moving = false;
  for (std::size_t i = 0; i < table.count; ++i) {
    LetterSprite& letter = table.records[i];
    draw_glyph(p, letter.glyph, letter.x, whole_row(letter.position_y));
    if (letter.at_rest != letter_moving) continue;
    any_moving = true;
    const std::int16_t distance = static_cast<std::int16_t>(letter.target_y - whole_row(letter.position_y));
    const auto velocity = static_cast<std::uint32_t>(letter.velocity);
    if (distance == 0 && velocity < rest_speed_limit) letter.at_rest = letter_at_rest;
    // Damping keeps 7/8 of the speed; the shift rounds toward minus infinity. All of it
    // in 32-bit two's complement, as the wrap-around of the original arithmetic.
    const auto kept = velocity - static_cast<std::uint32_t>(letter.velocity >> 3);
    const auto new_velocity = static_cast<std::uint32_t>(distance * spring_pull) + kept;
    letter.velocity = static_cast<std::int32_t>(new_velocity);
    letter.position_y = static_cast<std::int32_t>(static_cast<std::uint32_t>(letter.position_y) + new_velocity);
  }
  return any_moving;
}

void draw_glyph(Program& p, std::uint8_t glyph, std::uint16_t x, std::int16_t y) {
  if (glyph == blank_underscore || glyph == blank_space) return;
  // A byte without a font slot has no picture to draw.
  if (glyph < first_glyph_code || glyph - first_glyph_code >= glyph_slot_count) return;
  if (y <= -glyph_size || y >= screen_height) return;
  // Cells never reach past column 317; the screen's edge bounds any other caller.
  if (x >= screen_width) return;
  const int columns = std::min(glyph_size, screen_width - x);
  const int first_row = y < 0 ? -y : 0;
  const int last_row = std::min(glyph_size - 1, screen_height - 1 - y);
  // One offset walks the glyph's bytes and its keep mask alike; the rows below the
  // first are a screen row (RowTable's step) apart.
  const std::size_t slot = static_cast<std::size_t>(glyph - first_glyph_code) * glyph_size * glyph_size;
  const std::size_t end = slot + static_cast<std::size_t>(last_row + 1) * glyph_size;
  std::uint8_t* target =
      p.visual.VirtualScreen.data() + p.visual.RowTable[static_cast<std::size_t>(y + first_row)] + x;
  std::size_t at = slot + static_cast<std::size_t>(first_row) * glyph_size;
  if (columns == glyph_size) {
    // Colour 0 is transparent: each word keeps the screen's bytes where the glyph has
    // none and takes the glyph's elsewhere, four pixels at a time without a branch.
    for (; at < end; at += glyph_size, target += screen_width) {
      blend_word(target, FontGlyphs.data() + at, FontGlyphKeep.data() + at);
      blend_word(target + 4, FontGlyphs.data() + at + 4, FontGlyphKeep.data() + at + 4);
      blend_word(target + 8, FontGlyphs.data() + at + 8, FontGlyphKeep.data() + at + 8);
      blend_word(target + 12, FontGlyphs.data() + at + 12, FontGlyphKeep.data() + at + 12);
    }
    return;
  }
  for (; at < end; at += glyph_size, target += screen_width)
    for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column)
      target[column] =
          static_cast<std::uint8_t>((target[column] & FontGlyphKeep[at + column]) | FontGlyphs[at + column]);
}

std::size_t run_message_page(Program& p, std::span<const std::uint8_t> script, std::size_t position) {
  // Past the end of a script counts as its end of page, so no script runs off its bytes.
  const auto byte_at = [&](std::size_t i) { return i < script.size() ? script[i] : script_end_of_page; };
  p.visual.letters.count = 0;
  std::int16_t line_row = message_first_row;
  for (;;) {
    std::uint16_t column = message_first_column;
    for (;;) {
      compose_frame(p);
      const std::uint8_t b = byte_at(position);
      if (b == script_end_of_line) {
        line_row = static_cast<std::int16_t>(line_row + message_line_step);
        ++position;
        step_letters(p);
        present_frame(p);
        break;
      }
      if (b == script_end_of_page) {
        // The frame that finds every cell at rest was composed but is never shown.
        if (!step_letters(p)) {
          clear_page(p);
          return position + 1;
        }
        present_frame(p);
        continue;
      }
      ++position;
      add_letter(p, b, column, line_row);
      column = static_cast<std::uint16_t>(column + message_cell_step);
      step_letters(p);
      present_frame(p);
    }
  }
}

std::size_t run_message_page(Program& p, std::size_t position) { return run_message_page(p, MessageScript, position); }

void run_message(Program& p) {
  std::size_t position = 0;
  do {
    position = run_message_page(p, position);
  } while (position < MessageScript.size() && MessageScript[position] != script_end_of_message);
}

}  // namespace intro
