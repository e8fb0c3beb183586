// The player's fixed tables: note periods of octave 4, the card's logarithmic volumes,
// one sine cycle for the vibrato and the card's output rate per number of active voices.
// They are the only data the timer handler needs besides the song, and the only place
// these numbers live.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

// Periods of octave 4 by semitone (C = 0 .. B = 11); 12 and 13 are C and C# of octave 5,
// reached by the arpeggio and by the vibrato's "semitone above B". A larger period is a
// lower pitch; C of octave 4 plays at the instrument's c2_speed.
inline constexpr std::array<std::uint16_t, 14> PeriodTable{1712, 1616, 1524, 1440, 1356, 1280, 1208,
                                                           1140, 1076, 1016, 960,  907,  856,  808};

// Card current-volume values for a scaled volume 0-64. Each doubling adds one exponent
// step (0x1000), linear in between; 64 is the card's full 0xFFFF.
inline constexpr std::array<std::uint16_t, 65> VolumeTable{
    0x0000, 0x9FF0, 0xAFF0, 0xB800, 0xBFF0, 0xC400, 0xC800, 0xCC00,  //
    0xCFF0, 0xD200, 0xD400, 0xD600, 0xD800, 0xDA00, 0xDC00, 0xDE00,  //
    0xDFF0, 0xE100, 0xE200, 0xE300, 0xE400, 0xE500, 0xE600, 0xE700,  //
    0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00, 0xED00, 0xEE00, 0xEF00,  //
    0xEFF0, 0xF080, 0xF100, 0xF180, 0xF200, 0xF280, 0xF300, 0xF380,  //
    0xF400, 0xF480, 0xF500, 0xF580, 0xF600, 0xF680, 0xF700, 0xF780,  //
    0xF800, 0xF880, 0xF900, 0xF980, 0xFA00, 0xFA80, 0xFB00, 0xFB80,  //
    0xFC00, 0xFC80, 0xFD00, 0xFD80, 0xFE00, 0xFE80, 0xFF00, 0xFF80,  //
    0xFFFF};

// 127 x sin(2 pi i / 64), truncated toward zero.
inline constexpr std::array<std::int8_t, 64> SineTable{
    0,    12,   24,   36,   48,   59,   70,   80,  89,  98,  105,  112,  117,  121,  124,  126,
    127,  126,  124,  121,  117,  112,  105,  98,  89,  80,  70,   59,   48,   36,   24,   12,
    0,    -12,  -24,  -36,  -48,  -59,  -70,  -80, -89, -98, -105, -112, -117, -121, -124, -126,
    -127, -126, -124, -121, -117, -112, -105, -98, -89, -80, -70,  -59,  -48,  -36,  -24,  -12};

// The card's output rate for 14 to 32 active voices (617400 Hz / voices), divided by
// 1024 and truncated: entry n - 14. The card mixes at least 14 voices.
inline constexpr std::uint8_t min_active_voices = 14;
inline constexpr std::array<std::uint16_t, 19> MixRateTable{43, 40, 37, 35, 33, 31, 30, 28, 27, 26,
                                                            25, 24, 23, 22, 21, 20, 20, 19, 18};

}  // namespace intro
