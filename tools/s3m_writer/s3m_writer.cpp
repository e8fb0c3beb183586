// Writes S3M modules field by field at explicit offsets. The offsets and meanings are
// those of Scream Tracker 3.2's file format; comments name each field where it is put.
#include "tools/s3m_writer/s3m_writer.h"

#include <algorithm>

namespace s3m_writer {

namespace {

constexpr std::size_t header_bytes = 0x60;
constexpr std::size_t instrument_header_bytes = 0x50;
constexpr std::size_t rows_per_pattern = 64;

// Extends with zeros and never shrinks, so fields can be written in any order and skipped or
// reserved bytes read as 0.
void grow(std::vector<std::uint8_t>& out, std::size_t end) {
  if (out.size() < end) out.resize(end, 0);
}

// Rounds up to a 16-byte paragraph: 0x61 becomes 0x70, and 0x70 stays. Parapointers hold offset /
// 16, so an unaligned target would lose its low four bits.
std::size_t align16(std::size_t offset) { return (offset + 15) & ~std::size_t{15}; }

std::uint8_t low(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

bool is_adlib(std::uint8_t type) { return type >= 2 && type <= 7; }

std::size_t bytes_per_frame(std::uint8_t flags) {
  return ((flags & sample_16bit) ? 2u : 1u) * ((flags & sample_stereo) ? 2u : 1u);
}

// Counts sample frames, not bytes: 128 bytes of 16-bit stereo give 32. An explicit length wins,
// even when it disagrees with the data.
std::uint32_t length_field(const Instrument& ins) {
  if (ins.length) return *ins.length;
  return static_cast<std::uint32_t>(ins.data.size() / bytes_per_frame(ins.flags));
}

void append_cell(std::vector<std::uint8_t>& out, const Cell& cell) {
  // The low five bits hold the channel and the top three announce which fields follow. Channel 3
  // with a note and a volume gives 0x63, then note, instrument and volume. A reader relies on
  // these bits to find the next cell, so they must match the bytes pushed below.
  std::uint8_t what = cell.channel & 0x1F;
  const bool has_note = cell.note || cell.instrument;
  if (has_note) what |= 0x20;
  if (cell.volume) what |= 0x40;
  if (cell.command) what |= 0x80;
  out.push_back(what);
  if (has_note) {
    // Note and instrument share one flag and are both read when it is set, so a missing one needs
    // its filler value. Command and info are paired in the same way.
    out.push_back(cell.note.value_or(note_empty));
    out.push_back(cell.instrument.value_or(0));
  }
  if (cell.volume) out.push_back(*cell.volume);
  if (cell.command) {
    out.push_back(*cell.command);
    out.push_back(cell.info);
  }
}

// The 0x50-byte instrument header. Sampled: type, DOS name, 24-bit sample parapointer
// (high byte first, then the low word), length, loop begin, loop end, volume, reserved,
// packing, flags, C2 speed, 12 reserved bytes, sample name, "SCRS". AdLib: the same
// frame with the 12 OPL bytes at 0x10 and "SCRI".
void put_instrument(std::vector<std::uint8_t>& out, std::size_t at, const Instrument& ins,
                    std::uint32_t sample_parapointer) {
  // The whole header is made available first because the AdLib copy below writes through an
  // iterator and does not grow the buffer itself.
  grow(out, at + instrument_header_bytes);
  put_u8(out, at + 0x00, ins.type);
  put_text(out, at + 0x01, ins.file_name, 12);
  if (is_adlib(ins.type)) {
    std::copy(ins.adlib_registers.begin(), ins.adlib_registers.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 0x10));
    put_u8(out, at + 0x1C, ins.volume);
  } else if (ins.type != static_cast<std::uint8_t>(InstrumentType::empty)) {
    // The parts are not in plain byte order: parapointer 0x12345 is stored as 01 here, then 45 23
    // in the low word.
    put_u8(out, at + 0x0D, low(sample_parapointer >> 16));                              // memseg high byte
    put_u16(out, at + 0x0E, static_cast<std::uint16_t>(sample_parapointer & 0xFFFF));  // memseg low word
    put_u32(out, at + 0x10, length_field(ins));
    put_u32(out, at + 0x14, ins.loop_begin);
    put_u32(out, at + 0x18, ins.loop_end);
    put_u8(out, at + 0x1C, ins.volume);
    put_u8(out, at + 0x1D, 0);  // reserved
    put_u8(out, at + 0x1E, ins.packing);
    put_u8(out, at + 0x1F, ins.flags);
  }
  if (ins.type != static_cast<std::uint8_t>(InstrumentType::empty)) put_u32(out, at + 0x20, ins.c2_speed);
  put_text(out, at + 0x30, ins.name, 28);
  // An explicit signature wins over the one for the type. An empty instrument without one leaves
  // four zero bytes, though its name is still written above.
  std::string signature;
  if (ins.signature) {
    signature = *ins.signature;
  } else if (is_adlib(ins.type)) {
    signature = "SCRI";
  } else if (ins.type != static_cast<std::uint8_t>(InstrumentType::empty)) {
    signature = "SCRS";
  }
  put_text(out, at + 0x4C, signature, 4);
}

}  // namespace

void put_u8(std::vector<std::uint8_t>& out, std::size_t offset, std::uint8_t value) {
  grow(out, offset + 1);
  out[offset] = value;
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value) {
  grow(out, offset + 2);
  out[offset] = low(value);
  out[offset + 1] = low(static_cast<std::uint32_t>(value) >> 8);
}

// Low byte first, as in put_u16: 0x12345678 is stored as 78 56 34 12.
void put_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
  grow(out, offset + 4);
  for (std::size_t i = 0; i < 4; ++i) out[offset + i] = low(value >> (8 * i));
}

// Fills exactly width bytes: longer text is cut, shorter text is padded with zeros. Text that
// fills the field gets no terminating zero.
void put_text(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& text, std::size_t width) {
  grow(out, offset + width);
  for (std::size_t i = 0; i < width; ++i) out[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

// Returns the pattern with its two length bytes in front. They are reserved as zeros and filled in
// last, when the size is known. The length counts itself: a pattern without any cells has 64 row
// ends and a length of 66.
std::vector<std::uint8_t> pack_pattern(const Pattern& pattern) {
  std::vector<std::uint8_t> packed(2, 0);
  if (pattern.raw_packed) {
    // Sized first and copied: GCC 12 misreads an insert after the two length bytes.
    packed.resize(2 + pattern.raw_packed->size());
    std::copy(pattern.raw_packed->begin(), pattern.raw_packed->end(), packed.begin() + 2);
  } else {
    // Short patterns are filled up to 64 rows with bare row ends, while rows beyond 64 are still
    // written.
    const std::size_t rows = std::max(pattern.rows.size(), rows_per_pattern);
    for (std::size_t r = 0; r < rows; ++r) {
      if (r < pattern.rows.size()) {
        for (const Cell& cell : pattern.rows[r]) append_cell(packed, cell);
      }
      packed.push_back(0);  // end of row
    }
  }
  put_u16(packed, 0, pattern.packed_length.value_or(static_cast<std::uint16_t>(packed.size())));
  return packed;
}

// Builds the file front to back in passes. The header, orders and empty pointer tables come first,
// then reserved space for the instrument headers, then patterns and samples. The instrument
// headers and tables are filled in once the offsets they point to are known. layout may be null;
// otherwise it receives the offsets used.
std::vector<std::uint8_t> write_module(const Module& module, Layout* layout) {
  Layout where;
  std::vector<std::uint8_t> out(header_bytes, 0);

  // An override changes just the number in the header. The tables are still sized from the real
  // lists, so a module can be written whose counts disagree with its contents.
  const auto count = [](std::optional<std::uint16_t> given, std::size_t actual) {
    return given.value_or(static_cast<std::uint16_t>(actual));
  };
  put_text(out, 0x00, module.title, 28);                                       // song title
  put_u8(out, 0x1C, module.end_of_text);                                       // 0x1A
  put_u8(out, 0x1D, module.type);                                              // 16: ST3 module
  put_u16(out, 0x1E, 0);                                                       // reserved
  put_u16(out, 0x20, count(module.order_count, module.orders.size()));         // order count
  put_u16(out, 0x22, count(module.instrument_count, module.instruments.size()));
  put_u16(out, 0x24, count(module.pattern_count, module.patterns.size()));
  put_u16(out, 0x26, module.song_flags);
  put_u16(out, 0x28, module.tracker_version);                                  // Cwt/v
  put_u16(out, 0x2A, module.sample_format);                                    // 1 signed, 2 unsigned
  put_text(out, 0x2C, module.signature, 4);                                    // "SCRM"
  put_u8(out, 0x30, module.global_volume);
  put_u8(out, 0x31, module.speed);
  put_u8(out, 0x32, module.tempo);
  put_u8(out, 0x33, module.master_volume);                                     // bit 7: stereo
  put_u8(out, 0x34, module.ultraclick);
  // An explicit value wins, even over a pan table that is present. Without one, the marker tells
  // the player that a table follows the pointer tables.
  put_u8(out, 0x35, module.default_pan.value_or(module.pan_table ? default_pan_marker : 0));
  // 0x36-0x3D reserved, left zero.
  put_u16(out, 0x3E, module.special);                                          // special parapointer
  // The 32 settings fill 0x40 to 0x5F, which brings the header to its full 0x60 bytes.
  for (std::size_t c = 0; c < 32; ++c) put_u8(out, 0x40 + c, module.channel_settings[c]);

  // Orders, then both parapointer tables (filled in once the targets are placed).
  std::size_t at = header_bytes;
  for (std::uint8_t order : module.orders) put_u8(out, at++, order);
  where.instrument_parapointer_table = at;
  at += 2 * module.instruments.size();
  where.pattern_parapointer_table = at;
  at += 2 * module.patterns.size();
  grow(out, at);
  if (module.pan_table) {
    where.pan_table = at;
    for (std::uint8_t b : *module.pan_table) put_u8(out, at++, b);
  }

  // Instrument headers and patterns must lie below 1 MB (16-bit parapointers).
  at = align16(at);
  for (std::size_t i = 0; i < module.instruments.size(); ++i) {
    where.instrument_headers.push_back(at);
    // A header is 0x50 bytes, a multiple of 16, so aligning the first one aligns them all.
    at += instrument_header_bytes;
  }
  grow(out, at);
  for (const Pattern& pattern : module.patterns) {
    // An omitted pattern takes no space but keeps its table entry, which becomes parapointer 0
    // unless overridden. Later patterns therefore keep their numbers.
    if (pattern.omitted) {
      where.patterns.push_back(0);
      continue;
    }
    at = align16(at);
    where.patterns.push_back(at);
    const std::vector<std::uint8_t> packed = pack_pattern(pattern);
    grow(out, at + packed.size());
    std::copy(packed.begin(), packed.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += packed.size();
  }

  for (std::size_t i = 0; i < module.instruments.size(); ++i) {
    const Instrument& ins = module.instruments[i];
    std::size_t sample_at = 0;
    // Other types and sampled instruments without data store no sample and keep offset 0, hence
    // parapointer 0 unless overridden.
    if (ins.type == static_cast<std::uint8_t>(InstrumentType::sampled) && !ins.data.empty()) {
      sample_at = align16(std::max(at, out.size()));
      grow(out, sample_at + ins.data.size());
      std::copy(ins.data.begin(), ins.data.end(), out.begin() + static_cast<std::ptrdiff_t>(sample_at));
      at = sample_at + ins.data.size();
    }
    where.samples.push_back(sample_at);
    const auto sample_parapointer = ins.sample_parapointer.value_or(static_cast<std::uint32_t>(sample_at / 16));
    // Writes into the space reserved before the patterns, so the file does not grow here and the
    // next sample's position is not affected.
    put_instrument(out, where.instrument_headers[i], ins, sample_parapointer);
  }

  const auto pointer = [](const std::vector<std::optional<std::uint16_t>>& overrides, std::size_t i,
                          std::size_t offset) {
    // The list of overrides may be shorter than the table or have gaps; those entries use the real
    // offset, so 0x1230 becomes 0x0123.
    if (i < overrides.size() && overrides[i]) return *overrides[i];
    return static_cast<std::uint16_t>(offset / 16);
  };
  for (std::size_t i = 0; i < module.instruments.size(); ++i) {
    put_u16(out, where.instrument_parapointer_table + 2 * i,
            pointer(module.instrument_parapointers, i, where.instrument_headers[i]));
  }
  for (std::size_t i = 0; i < module.patterns.size(); ++i) {
    put_u16(out, where.pattern_parapointer_table + 2 * i, pointer(module.pattern_parapointers, i, where.patterns[i]));
  }

  // Players read whole 16-byte paragraphs; end the file on a boundary like ST3 does.
  grow(out, align16(out.size()));
  where.file_size = out.size();
  if (layout) *layout = where;
  return out;
}

// A small module that touches the main paths of the writer: a looped sample, notes with and
// without a volume, effects with and without a note, and a note cut. Rows left empty by resize are
// written as single row ends.
Module example_module() {
  Module m;
  m.title = "writer example";
  m.orders = {0, 1};
  Instrument square;
  square.name = "square";
  square.file_name = "SQUARE.SMP";
  // 32 frames at 0xC0 and 32 at 0x40 lie equally far from 0x80, the middle of the unsigned range.
  // The loop from 0 to 64 covers all of them, its end being one past the last frame.
  for (int i = 0; i < 64; ++i) square.data.push_back(i < 32 ? 0xC0 : 0x40);  // unsigned square wave
  square.flags = sample_loops;
  square.loop_begin = 0;
  square.loop_end = 64;
  m.instruments.push_back(square);

  Pattern first;
  first.rows.resize(64);
  first.rows[0] = {cell(0).with_note(note(4, 0), 1).with_volume(48), cell(1).with_note(note(4, 4), 1)};
  first.rows[16] = {cell(2).with_note(note(4, 7), 1).with_effect(command('D'), 0x04)};
  first.rows[32] = {cell(3).with_note(note(5, 0), 1)};
  first.rows[48] = {cell(0).with_note_only(note_cut)};
  Pattern second;
  second.rows.resize(64);
  second.rows[0] = {cell(0).with_note(note(3, 9), 1).with_effect(command('E'), 0x02)};
  second.rows[63] = {cell(1).with_effect(command('C'), 0)};
  m.patterns = {first, second};
  return m;
}

}  // namespace s3m_writer
