// S3M command letters and info bytes resolved once, at load time, into the player's
// internal effect codes, with the fine forms and the slide direction already decided.
#include "intro/s3m/song.h"

namespace intro {

namespace {

// Command letters as the file numbers them (A = 1).
enum Command : std::uint8_t {
  set_speed = 1,        // A
  jump_to_order = 2,    // B
  break_to_row = 3,     // C
  volume_slide = 4,     // D
  slide_down = 5,       // E
  slide_up = 6,         // F
  tone_portamento = 7,  // G
  vibrato = 8,          // H
  tremor = 9,           // I
  arpeggio = 10,        // J
  vibrato_slide = 11,   // K
  portamento_slide = 12,  // L
  sample_offset = 15,   // O
  retrigger = 17,       // Q
  tremolo = 18,         // R
  special = 19,         // S
  set_tempo = 20,       // T
  fine_vibrato = 21,    // U
  global_volume = 22,   // V
};

constexpr std::uint16_t word(std::uint8_t code, std::uint8_t parameter) {
  return static_cast<std::uint16_t>(code | (parameter << 8));
}

constexpr std::uint8_t negated(std::uint8_t v) { return static_cast<std::uint8_t>(-v); }

// D, K and L share the slide reading: a zero low nibble slides up by x, a zero high
// nibble down by y (info 0 falls in the first case and gives parameter 0).
constexpr std::uint8_t slide_amount(std::uint8_t x, std::uint8_t y) { return y == 0 ? x : negated(y); }

// S sub-commands by their high nibble; 0 where the player has none.
constexpr std::uint8_t special_code(std::uint8_t x) {
  switch (x) {
    case 0x1: return 0x5C;  // glissando control
    case 0x3: return 0x5D;  // vibrato waveform
    case 0x4: return 0x1C;  // tremolo waveform
    case 0x8: return 0x1F;  // pan position
    case 0xB: return 0x3F;  // pattern loop
    case 0xC: return 0x48;  // note cut
    case 0xD: return 0x49;  // note delay
    case 0xE: return 0x39;  // pattern delay
    default: return 0;
  }
}

}  // namespace

std::optional<std::uint16_t> translate_effect(std::uint8_t command, std::uint8_t info) {
  const auto x = static_cast<std::uint8_t>(info >> 4);
  const auto y = static_cast<std::uint8_t>(info & 0x0F);
  switch (command) {
    case set_speed: return word(0x20, info);
    case jump_to_order: return word(0x3A, info);
    case break_to_row: return word(0x38, info);  // passed on undecoded
    case volume_slide:
      // The fine form whenever both nibbles are set; its direction by the info's top bit.
      if (y == 0 || x == 0) return word(0x11, slide_amount(x, y));
      return word(0x12, info >= 0x80 ? negated(y) : x);
    case slide_down:
    case slide_up: {
      // E slides the period up (pitch down) and F down: one code, the sign says which.
      const bool up = command == slide_up;
      if (x == 0) return word(0x51, up ? negated(info) : info);
      const std::uint8_t code = x == 0xE ? 0x53 : 0x52;  // extra fine : fine
      return word(code, up ? negated(y) : y);
    }
    case tone_portamento: return word(0x54, info);
    case vibrato: return word(0x56, info);
    case tremor: return word(0x16, info);
    case arpeggio: return word(0x5F, info);
    case vibrato_slide:
    case portamento_slide: return word(0x55, x == 0 ? negated(y) : x);
    case sample_offset: return word(0x4A, info);
    case retrigger: return word(0x4F, info);
    case tremolo: return word(0x5E, info);
    case special: {
      const std::uint8_t code = special_code(x);
      if (code == 0) return std::nullopt;
      return word(code, y);
    }
    case set_tempo: return word(0x2F, info);
    case fine_vibrato: return word(0x57, info);
    case global_volume: return word(0x10, info);
    default: return std::nullopt;
  }
}

}  // namespace intro
