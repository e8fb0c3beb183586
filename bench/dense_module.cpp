// Writes the whole-run benchmark's dense module: 32 channels (or CHANNELS, 1 to 32),
// every cell of every row a note with its instrument, a volume and an effect, so every
// voice restarts (and ramps) every row; with 32 the card runs at its slowest rate,
// 617400 / 32 frames a second. Ten patterns, about as long as the intro's run, so a
// player renders about as much music as the intro plays of it.
//   dense_module FILE [CHANNELS]
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <cmath>

#include "tools/command_line/arguments.h"

#include "tools/s3m_writer/s3m_writer.h"

namespace {

using namespace s3m_writer;

constexpr int most_channels = 32;
constexpr int patterns = 10;
constexpr int instruments = 8;

// Effects that change pitch or level but never the song's course or speed: volume
// slides, portamento, vibrato, tremolo, arpeggio, fine slides.
struct Effect {
  char letter;
  std::uint8_t info;
};
constexpr Effect effects[] = {{'D', 0x04}, {'D', 0x40}, {'E', 0x08}, {'F', 0x08}, {'H', 0x46},
                              {'R', 0x38}, {'J', 0x37}, {'K', 0x02}, {'D', 0xF2}, {'E', 0xF3}};

Instrument instrument(int i) {
  Instrument ins;
  ins.name = "dense " + std::to_string(i);
  // A looping cycle of a few harmonics, of a different length for each instrument, with
  // a short attack before the loop.
  const std::size_t attack = 256, cycle = static_cast<std::size_t>(64 + 24 * i), cycles = 16;
  ins.data.resize(attack + cycle * cycles);
  for (std::size_t k = 0; k < ins.data.size(); ++k) {
    const double x = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(cycle);
    const double v = 0.6 * std::sin(x) + 0.25 * std::sin(2 * x + i) + 0.1 * std::sin(5 * x);
    ins.data[k] = static_cast<std::uint8_t>(128 + std::lround(100 * v));
  }
  ins.flags = sample_loops;
  ins.loop_begin = static_cast<std::uint32_t>(attack);
  ins.loop_end = static_cast<std::uint32_t>(ins.data.size());
  ins.volume = 48;
  return ins;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* usage = "usage: dense_module FILE [CHANNELS]   (CHANNELS 1 to 32, default 32)\n";
  if (const auto end = command_line::refuse_options(argc, argv, "dense_module", usage)) return *end;
  const int channels = argc == 3 ? std::atoi(argv[2]) : most_channels;
  if ((argc != 2 && argc != 3) || channels < 1 || channels > most_channels) {
    std::cerr << usage;
    return 2;
  }
  Module m;
  m.title = "dense " + std::to_string(channels);
  for (int c = 0; c < channels; ++c) m.channel_settings[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c % 2 == 0 ? c % 8 : 8 + c % 8);
  for (int i = 0; i < instruments; ++i) m.instruments.push_back(instrument(i));
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int p = 0; p < patterns; ++p) {
    Pattern pattern;
    pattern.rows.resize(64);
    for (auto& row : pattern.rows)
      for (int c = 0; c < channels; ++c) {
        const Effect e = effects[next(std::size(effects))];
        row.push_back(cell(static_cast<std::uint8_t>(c))
                          .with_note(note(3 + static_cast<int>(next(3)), static_cast<int>(next(12))),
                                     static_cast<std::uint8_t>(1 + next(instruments)))
                          .with_volume(static_cast<std::uint8_t>(16 + next(48)))
                          .with_effect(command(e.letter), e.info));
      }
    m.patterns.push_back(pattern);
    m.orders.push_back(static_cast<std::uint8_t>(p));
  }
  const auto bytes = write_module(m);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "dense_module: " << argv[1] << ": cannot write the module\n";
    return 1;
  }
  return 0;
}
