// The UltraSound driver: the card's ports and registers, ULTRASND, reset and silence,
// and moving sample bytes into card memory. Every port is an offset from
// card_base_port.
#pragma once

#include <cstdint>
#include <span>

#include "intro/gus/card_state.h"

namespace intro {

struct Program;

// Port offsets.
inline constexpr std::uint16_t port_mix_control = 0x000;
inline constexpr std::uint16_t port_status = 0x006;
inline constexpr std::uint16_t port_timer_index = 0x008;
inline constexpr std::uint16_t port_timer_data = 0x009;
inline constexpr std::uint16_t port_voice_select = 0x102;
inline constexpr std::uint16_t port_register_select = 0x103;
inline constexpr std::uint16_t port_data16 = 0x104;
inline constexpr std::uint16_t port_data8 = 0x105;
inline constexpr std::uint16_t port_dram_data = 0x107;

// Voice registers.
inline constexpr std::uint8_t reg_voice_control = 0x00;
inline constexpr std::uint8_t reg_frequency = 0x01;
inline constexpr std::uint8_t reg_start_high = 0x02;
inline constexpr std::uint8_t reg_start_low = 0x03;
inline constexpr std::uint8_t reg_end_high = 0x04;
inline constexpr std::uint8_t reg_end_low = 0x05;
inline constexpr std::uint8_t reg_ramp_rate = 0x06;
inline constexpr std::uint8_t reg_ramp_start = 0x07;
inline constexpr std::uint8_t reg_ramp_end = 0x08;
inline constexpr std::uint8_t reg_current_volume = 0x09;
inline constexpr std::uint8_t reg_current_high = 0x0A;
inline constexpr std::uint8_t reg_current_low = 0x0B;
inline constexpr std::uint8_t reg_pan = 0x0C;
inline constexpr std::uint8_t reg_ramp_control = 0x0D;
// Global registers.
inline constexpr std::uint8_t reg_active_voices = 0x0E;
inline constexpr std::uint8_t reg_dma_control = 0x41;
inline constexpr std::uint8_t reg_dram_address_low = 0x43;
inline constexpr std::uint8_t reg_dram_address_high = 0x44;
inline constexpr std::uint8_t reg_timer_control = 0x45;
inline constexpr std::uint8_t reg_sampling_control = 0x49;
inline constexpr std::uint8_t reg_reset = 0x4C;

inline constexpr std::uint8_t mix_line_out_latches_on = 0x09;

// The card's base port from ULTRASND's value: its first character (the leading 2) is
// skipped and the second, whatever it is, gives the port, 0x200 + 16 x (c AND 0x0F). A
// one-character value gives its terminating NUL as the second character.
constexpr std::uint16_t card_port_from_ultrasnd(std::uint8_t second_character) {
  return static_cast<std::uint16_t>(0x200 + 16 * (second_character & 0x0F));
}

enum class SampleFormat : std::uint8_t { unsigned_8bit, signed_8bit };

void card_select_voice(Program& p, std::uint8_t voice);
void card_write8(Program& p, std::uint8_t reg, std::uint8_t value);
void card_write16(Program& p, std::uint8_t reg, std::uint16_t value);
void card_delay(Program& p);
// Write, delay, and write the same value to the same data port again.
void card_settled_write8(Program& p, std::uint8_t reg, std::uint8_t value);
void card_settled_write16(Program& p, std::uint8_t reg, std::uint16_t value);
// One byte to a port offset from the base.
void card_out8(Program& p, std::uint16_t offset, std::uint8_t value);

bool read_card_config(Program& p);
void card_reset(Program& p);
void card_silence(Program& p);

void dram_poke(Program& p, std::uint32_t address, std::uint8_t value);
void upload_samples(Program& p, std::span<const std::uint8_t> source, std::uint16_t count, SampleFormat format);

}  // namespace intro
