// Writes the seed corpus of the loader fuzzer into the folder given: small modules
// from the S3M writer that reach every path of the loader (loads and each rejection).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/s3m_writer/s3m_writer.h"

namespace {

using namespace s3m_writer;

// Each seed is one edit to a fresh example module; the name becomes the file's stem.
struct Seed {
  const char* name;
  std::function<void(Module&)> change;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // A folder that already exists is no error here, so a second run writes over the seeds of the
  // first.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "s3m_seed_corpus: %s: %s\n", argv[1], ec.message().c_str());
    return 64;
  }
  const Seed seeds[] = {
      {"example", [](Module&) {}},
      {"pan_table_signed",
       [](Module& m) {
         // The table is optional, so it is given 32 zero entries before any is indexed. Entry 17,
         // for example, then becomes 0x20 | 1 = 0x21.
         m.pan_table = std::array<std::uint8_t, 32>{};
         for (std::size_t i = 0; i < 32; ++i) (*m.pan_table)[i] = static_cast<std::uint8_t>(0x20 | (i & 15));
         m.sample_format = sample_format_signed;
       }},
      {"gaps_between_channels",
       [](Module& m) {
         // With all channels off first, only 1, 4 and 31 are in use: the gaps lie before, between
         // and after the low ones, and the last slot is taken.
         m.channel_settings.fill(channel_disabled);
         m.channel_settings[1] = 3;
         m.channel_settings[4] = 12;
         m.channel_settings[31] = 0;
       }},
      {"all_instrument_kinds",
       [](Module& m) {
         Instrument empty;
         empty.type = 0;
         // Copied while the example's list still stands, since the assignment below replaces it.
         Instrument stereo = m.instruments[0];
         stereo.flags = sample_stereo | sample_loops;
         stereo.data.resize(128, 0x11);
         m.instruments = {m.instruments[0], empty, stereo, m.instruments[0]};
       }},
      {"omitted_pattern",
       [](Module& m) {
         Pattern omitted;
         omitted.omitted = true;
         m.patterns.push_back(omitted);
         m.orders = {0, 1, 2, order_end};
       }},
      {"every_effect",
       [](Module& m) {
         Pattern effects;
         // The largest values still fit their bytes: at c = 26 the volume is 52 and the effect's
         // parameter 234, on channel 2.
         for (int c = 1; c <= 26; ++c) {
           effects.rows.push_back({cell(static_cast<std::uint8_t>(c % 4))
                                       .with_note(note(c % 8, c % 12), 1)
                                       .with_volume(static_cast<std::uint8_t>(c * 2))
                                       .with_effect(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c * 9))});
         }
         m.patterns = {effects};
         // Only pattern 0 is left, so the orders must be replaced along with the patterns.
         m.orders = {0, 0};
       }},
      {"malformed_pattern",
       [](Module& m) {
         Pattern raw;
         // A zero byte ends a row in S3M packing, so 80 of them run past a pattern's 64 rows
         // before the bytes appended next.
         raw.raw_packed = std::vector<std::uint8_t>(80, 0);
         raw.raw_packed->insert(raw.raw_packed->end(), {0xE1, 0x40, 0x01, 0x20, 0x04, 0x0F});
         m.patterns[1] = raw;
       }},
      {"odd_order_count", [](Module& m) { m.order_count = 3; }},
      {"adlib", [](Module& m) { m.instruments[0].type = 2; }},
      {"packed_sample", [](Module& m) { m.instruments[0].packing = 1; }},
      {"wide_sample", [](Module& m) { m.instruments[0].flags = sample_16bit; }},
      {"type_17", [](Module& m) { m.type = 17; }},
      {"format_3", [](Module& m) { m.sample_format = 3; }},
      {"setting_16", [](Module& m) { m.channel_settings[2] = 16; }},
      // About 60 KB each: a long sample, and hundreds of instruments that all point at
      // one sample (the shape that once made loads upload without bound).
      {"long_sample", [](Module& m) { m.instruments[0].data.resize(60000, 0x90); }},
      {"many_instruments_one_sample",
       [](Module& m) {
         m.instruments[0].data.resize(1000, 0x70);
         Instrument sharer = m.instruments[0];
         // A sharer carries no bytes of its own but keeps the length of 1000, so the file holds
         // the sample once rather than hundreds of times.
         sharer.data.clear();
         sharer.length = 1000;
         m.instruments.resize(700, sharer);
         // The first instrument's data goes last in the file; the others point at it.
         const std::vector<std::uint8_t> bytes = write_module(m);
         // Little-endian: the bytes 0x34 0x12 give 0x1234.
         const auto u16_at = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8); };
         // The word at 0x20 is the order count, and the instrument pointers follow the orders at
         // 0x60. With 4 orders the first pointer is at 0x64; a value of 0x10 there, in 16-byte
         // units, puts the header at 0x100.
         const std::size_t header = u16_at(0x60 + u16_at(0x20)) * 16;
         // The sample's pointer has 24 bits with its high byte stored first: 0x01, then the word
         // 0x1234, gives 0x011234. It holds for the final write only while both writes lay the
         // file out alike, so nothing that changes sizes may be altered after this.
         const auto sample = static_cast<std::uint32_t>(std::size_t{bytes[header + 0x0D]} << 16 | u16_at(header + 0x0E));
         for (std::size_t k = 1; k < m.instruments.size(); ++k) m.instruments[k].sample_parapointer = sample;
       }},
  };
  for (const Seed& seed : seeds) {
    // Built anew for each seed, so no edit carries over into the next.
    Module m = example_module();
    seed.change(m);
    const std::vector<std::uint8_t> bytes = write_module(m);
    std::ofstream out(dir / (std::string(seed.name) + ".s3m"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "s3m_seed_corpus: cannot write %s\n", seed.name);
      return 64;
    }
  }
  return 0;
}
