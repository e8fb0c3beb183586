// The register values, memory fill and DAC contents that an IBM-compatible VGA BIOS
// leaves after INT 10h AH=00h for the modes the programs use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc::vga {

enum class ModeKind : std::uint8_t { text, graphics256 };

struct ModeTable {
  std::uint8_t number = 0;
  ModeKind kind = ModeKind::text;
  std::uint8_t columns = 0;  // text cells a row, or 40 four-pixel groups... unused in graphics
  std::uint32_t picture_width = 0;
  std::uint32_t picture_height = 0;
  std::uint8_t misc_output = 0;
  std::array<std::uint8_t, 4> sequencer{};  // registers 1-4
  std::array<std::uint8_t, 0x19> crtc{};
  std::array<std::uint8_t, 0x15> attribute{};
  const std::uint8_t* dac = nullptr;  // 6-bit red, green, blue
  std::uint16_t dac_entries = 0;      // the BIOS loads these; the rest are zero
};

// Nothing for a mode the model does not know.
std::optional<ModeTable> mode_table(std::uint8_t mode);

extern const std::array<std::uint8_t, 64 * 3> text_mode_dac;
extern const std::array<std::uint8_t, 256 * 3> mode13_dac;

}  // namespace pc::vga
