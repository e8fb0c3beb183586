// The VGA ports the visual sequence uses, and the mode 13h frame buffer.
#pragma once

#include <cstdint>

namespace intro::vga {

// The DAC takes the first entry to write, then red, green and blue (6 bits each) per
// entry, moving on to the next entry by itself.
inline constexpr std::uint16_t dac_write_index_port = 0x3C8;
inline constexpr std::uint16_t dac_data_port = 0x3C9;
// Input status 1; bit 3 is set while the beam is in vertical retrace.
inline constexpr std::uint16_t input_status_port = 0x3DA;
inline constexpr std::uint8_t status_vertical_retrace = 0x08;
inline constexpr std::uint16_t frame_buffer_segment = 0xA000;

}  // namespace intro::vga
