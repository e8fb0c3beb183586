// The internal effect codes that the effect translation stores in pattern cells, by
// name. Codes from 0x10 to 0x5F; 0 is no effect.
#pragma once

#include <cstdint>

namespace intro::effect {

inline constexpr std::uint8_t none = 0x00;
inline constexpr std::uint8_t first = 0x10;
inline constexpr std::uint8_t last = 0x5F;

inline constexpr std::uint8_t global_volume = 0x10;              // V
inline constexpr std::uint8_t volume_slide = 0x11;               // D, normal
inline constexpr std::uint8_t fine_volume_slide = 0x12;          // D, fine
inline constexpr std::uint8_t tremor = 0x16;                     // I, accepted and ignored
inline constexpr std::uint8_t tremolo_waveform = 0x1C;           // S4x, ignored
inline constexpr std::uint8_t pan = 0x1F;                        // S8x
inline constexpr std::uint8_t speed = 0x20;                      // A
inline constexpr std::uint8_t tempo = 0x2F;                      // T
inline constexpr std::uint8_t pattern_break = 0x38;              // C
inline constexpr std::uint8_t pattern_delay = 0x39;              // SEx, ignored
inline constexpr std::uint8_t position_jump = 0x3A;              // B
inline constexpr std::uint8_t pattern_loop = 0x3F;               // SBx, ignored
inline constexpr std::uint8_t note_cut = 0x48;                   // SCx
inline constexpr std::uint8_t note_delay = 0x49;                 // SDx
inline constexpr std::uint8_t sample_offset = 0x4A;              // O
inline constexpr std::uint8_t retrigger = 0x4F;                  // Q
inline constexpr std::uint8_t portamento = 0x51;                 // E, F
inline constexpr std::uint8_t fine_portamento = 0x52;            // EFx, FFx
inline constexpr std::uint8_t extra_fine_portamento = 0x53;      // EEx, FEx
inline constexpr std::uint8_t tone_portamento = 0x54;            // G
inline constexpr std::uint8_t volume_slide_and_continue = 0x55;  // K, L
inline constexpr std::uint8_t vibrato = 0x56;                    // H
inline constexpr std::uint8_t fine_vibrato = 0x57;               // U, ignored
inline constexpr std::uint8_t glissando = 0x5C;                  // S1x, ignored
inline constexpr std::uint8_t vibrato_waveform = 0x5D;           // S3x, ignored
inline constexpr std::uint8_t tremolo = 0x5E;                    // R, ignored
inline constexpr std::uint8_t arpeggio = 0x5F;                   // J

}  // namespace intro::effect
