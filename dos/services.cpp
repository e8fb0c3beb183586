// INT 21h and INT 10h with real registers. A buffer's far pointer is made from its
// linear address (registers.h), so buffers anywhere in the first megabyte work, not
// only those in the image's first 64 KB.
#include "dos/services.h"

#include <algorithm>
#include <array>

#include "dos/hardware.h"
#include "dos/runtime.h"

extern "C" {
void interrupt_entry_0();
void interrupt_entry_1();
// Each handler and context pair is a slot that handler_vector fills; a null handler marks the slot
// as free.
extern dos::Handler interrupt_handler_0;
extern dos::Handler interrupt_handler_1;
extern void* interrupt_context_0;
extern void* interrupt_context_1;
void break_entry();
extern std::uint16_t break_previous[2];  // offset, then segment, as a far jump takes them
// The number of active hooks, recounted at the end of each set_vector call.
extern std::uint8_t hooked_vectors;
}

namespace dos {

namespace {

constexpr std::uint8_t timer_vector = 8;
constexpr std::uint8_t break_vector = 0x23;
constexpr std::uint16_t pit_control_port = 0x43;
constexpr std::uint16_t pit_channel0_port = 0x40;
constexpr std::uint8_t pit_channel0_square_wave = 0x36;  // channel 0, low then high byte, mode 3
// A far pointer's offset is at most 15, so the last byte of a full piece lies at 15 + 65520 - 1 =
// 65534, still inside the segment.
constexpr std::uint16_t largest_piece_bytes = 0xFFF0;
constexpr std::size_t longest_name = 127;

// With carry set, AX is the error and `value` is dropped, so callers may pass r.ax() without
// checking first. BX is copied on each failure but means something only after a memory call.
Result result_of(const Registers& r, std::uint32_t value) {
  if (r.carry()) return {r.ax(), 0, r.bx()};
  return {0, value, 0};
}

// The other registers start at zero, so a caller must set DS or ES itself wherever the service
// takes a pointer or a segment.
Registers with_ax(std::uint16_t ax) {
  Registers r;
  r.eax = ax;
  return r;
}

// The cast keeps the low 16 bits of an offset from the image's first byte, so the result pairs
// with image_segment only for code in the image's first 64 KB.
std::uint16_t entry_offset(void (*entry)()) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entry));
}

struct Entry {
  void (*code)();
  Handler* handler;
  void** context;
};
const std::array<Entry, 2> entries{{{interrupt_entry_0, &interrupt_handler_0, &interrupt_context_0},
                                    {interrupt_entry_1, &interrupt_handler_1, &interrupt_context_1}}};

// A vector that points at one of the entries, and what it pointed at before.
struct Hook {
  bool active = false;
  std::uint8_t number = 0;
  FarPointer previous;
};
// At most one active hook exists per vector number, because set_vector looks for a match before it
// takes a free slot.
std::array<Hook, 2> hooks{};

// Segment and offset are compared as they stand, not as a linear address: the same byte written
// with another segment is not recognised. handler_vector returns the form that matches.
bool points_at_entry(FarPointer v) {
  if (v.segment != image_segment) return false;
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return entry_offset(e.code) == v.offset; });
}

// Moves `bytes` through DOS function `ah` in pieces; returns the bytes moved.
template <class Byte>
Result move_in_pieces(std::uint8_t ah, std::uint16_t handle, std::span<Byte> bytes) {
  // 100000 bytes go as 65520 and then 34480. An empty span makes no DOS call and returns 0 moved.
  std::uint32_t moved = 0;
  while (moved < bytes.size()) {
    const auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size() - moved, largest_piece_bytes));
    const FarPointer at = far_pointer(bytes.data() + moved);
    Registers r = with_ax(static_cast<std::uint16_t>(ah << 8));
    r.ebx = handle;
    r.ecx = piece;
    r.ds = at.segment;
    r.edx = at.offset;
    call_dos(&r);
    // An error in a later piece discards the count of the earlier ones, although those bytes have
    // already been moved.
    if (r.carry()) return {r.ax(), 0, 0};
    moved += r.ax();
    // A short piece means the end of the file or a full disk; stopping here also keeps a piece of
    // 0 bytes from looping forever.
    if (r.ax() < piece) break;
  }
  return {0, moved, 0};
}

}  // namespace

Result resize_block(std::uint16_t segment, std::uint16_t paragraphs) {
  Registers r = with_ax(0x4A00);
  r.es = segment;
  r.ebx = paragraphs;
  call_dos(&r);
  // On success the value is the segment passed in, since the block stays where it is; on failure
  // `largest` tells how far it could have grown.
  return result_of(r, segment);
}

Result allocate(std::uint16_t paragraphs) {
  Registers r = with_ax(0x4800);
  r.ebx = paragraphs;
  call_dos(&r);
  return result_of(r, r.ax());
}

Result free_block(std::uint16_t segment) {
  Registers r = with_ax(0x4900);
  r.es = segment;
  call_dos(&r);
  return result_of(r, 0);
}

Result open(std::string_view name, std::uint8_t access_mode) {
  // This must come before the copy: the array holds 127 characters and the terminating zero, which
  // its zero-filling supplies.
  if (name.size() > longest_name) return {error_path_not_found, 0, 0};
  std::array<char, longest_name + 1> z{};
  std::copy(name.begin(), name.end(), z.begin());
  const FarPointer at = far_pointer(z.data());
  Registers r = with_ax(static_cast<std::uint16_t>(0x3D00 | access_mode));
  r.ds = at.segment;
  r.edx = at.offset;
  call_dos(&r);
  return result_of(r, r.ax());
}

Result read(std::uint16_t handle, std::span<std::uint8_t> buffer) { return move_in_pieces(0x3F, handle, buffer); }

Result write(std::uint16_t handle, std::span<const std::uint8_t> bytes) { return move_in_pieces(0x40, handle, bytes); }

Result seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method) {
  Registers r = with_ax(static_cast<std::uint16_t>(0x4200 | method));
  r.ebx = handle;
  // The position travels as CX:DX and the new one returns as DX:AX, so 0x12345 is sent as CX = 1
  // and DX = 0x2345.
  r.ecx = position >> 16;
  r.edx = position & 0xFFFFu;
  call_dos(&r);
  return result_of(r, (static_cast<std::uint32_t>(r.dx()) << 16) | r.ax());
}

FarPointer get_vector(std::uint8_t number) {
  Registers r = with_ax(static_cast<std::uint16_t>(0x3500 | number));
  call_dos(&r);
  return {r.es, r.bx()};
}

void set_vector(std::uint8_t number, FarPointer handler) {
  // The old vector has to be read before function 25h overwrites it. When the number is already
  // hooked, the first remembered vector is kept, so replacing one entry with the other still
  // restores the one from before the program.
  if (points_at_entry(handler)) {
    const auto known = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.active && h.number == number; });
    if (known == hooks.end()) {
      const auto free = std::find_if(hooks.begin(), hooks.end(), [](const Hook& h) { return !h.active; });
      if (free != hooks.end()) *free = {true, number, get_vector(number)};
    }
  } else {
    // The vector now leads elsewhere, so the hook is forgotten and terminate will leave that
    // vector alone.
    for (Hook& h : hooks)
      if (h.active && h.number == number) h.active = false;
  }
  Registers r = with_ax(static_cast<std::uint16_t>(0x2500 | number));
  r.ds = handler.segment;
  r.edx = handler.offset;
  call_dos(&r);
  hooked_vectors = static_cast<std::uint8_t>(std::count_if(hooks.begin(), hooks.end(), [](const Hook& h) { return h.active; }));
}

void take_break_key() {
  const FarPointer previous = get_vector(break_vector);
  // The previous vector is stored before the new one is installed, so break_entry never runs
  // without it. Going to DOS directly rather than through set_vector keeps this vector out of
  // hooks and hooked_vectors.
  break_previous[0] = previous.offset;
  break_previous[1] = previous.segment;
  Registers r = with_ax(static_cast<std::uint16_t>(0x2500 | break_vector));
  r.ds = image_segment;
  r.edx = entry_offset(break_entry);
  call_dos(&r);
}

std::uint16_t get_psp() {
  Registers r = with_ax(0x6200);
  call_dos(&r);
  return r.bx();
}

void print_dollar(std::span<const std::uint8_t> text) {
  // DOS prints until it meets a '$', so without one it would run on past the end of the span.
  if (std::find(text.begin(), text.end(), '$') == text.end()) return;
  const FarPointer at = far_pointer(text.data());
  Registers r = with_ax(0x0900);
  r.ds = at.segment;
  r.edx = at.offset;
  call_dos(&r);
}

#ifdef MOLK_DOS_STACK_REPORT
namespace {

void report_stack_use() {
  const StackUse use = stack_use();
  // The longest line is 42 characters of text and two numbers of 10 digits, 62 in all, so it fits
  // without a check.
  std::array<char, 64> line{};
  std::size_t at = 0;
  const auto text = [&](std::string_view t) {
    for (char c : t) line[at++] = c;
  };
  const auto number = [&](std::uint32_t n) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    // Digits come out lowest first and are copied backwards; testing after the first round makes 0
    // print as "0".
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0) line[at++] = digits[--count];
  };
  text("stack use: main ");
  number(use.main_bytes);
  text(" bytes, interrupt ");
  number(use.interrupt_bytes);
  text(" bytes\r\n");
  write(1, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), at));
}

}  // namespace
#endif

void terminate(std::uint8_t exit_code) {
#ifdef MOLK_DOS_STACK_REPORT
  report_stack_use();
#endif
  for (const Hook& h : hooks) {
    // A vector that something else has taken over since is left as it is, because putting the old
    // one back would cut that handler off.
    if (!h.active || !points_at_entry(get_vector(h.number))) continue;
    if (h.number == timer_vector) {
      // Mode 3 with divisor 0 (65536) is how the BIOS set the timer at boot, and the rate
      // its clock counts by.
      const std::uint32_t flags = hold_interrupts();
      // The control byte and both divisor bytes go out with interrupts held, so no handler can
      // reach the timer halfway through the sequence.
      out8(pit_control_port, pit_channel0_square_wave);
      out8(pit_channel0_port, 0);
      out8(pit_channel0_port, 0);
      restore_interrupts(flags);
    }
    Registers r = with_ax(static_cast<std::uint16_t>(0x2500 | h.number));
    r.ds = h.previous.segment;
    r.edx = h.previous.offset;
    call_dos(&r);
  }
  Registers r = with_ax(static_cast<std::uint16_t>(0x4C00 | exit_code));
  call_dos(&r);
  __builtin_unreachable();
}

void set_video_mode(std::uint8_t mode) {
  // A mode below 256 leaves AH at 0, which is the function number for setting the mode.
  Registers r = with_ax(mode);
  call_video_bios(&r);
}

DisplayCombinationAnswer display_combination() {
  Registers r = with_ax(0x1A00);
  call_video_bios(&r);
  return {r.al(), static_cast<std::uint8_t>(r.ebx)};
}

void set_cursor_shape(std::uint16_t shape) {
  Registers r = with_ax(0x0100);
  r.ecx = shape;
  call_video_bios(&r);
}

FarPointer handler_vector(Handler handler, void* context) {
  // Matches are sought in both entries before a free one is taken, so asking again for the same
  // pair uses up no slot. Slots are not released here, even when the vector is set back.
  for (const Entry& e : entries) {
    if (*e.handler == handler && *e.context == context) return {image_segment, entry_offset(e.code)};
  }
  for (const Entry& e : entries) {
    if (*e.handler == nullptr) {
      *e.context = context;
      *e.handler = handler;
      return {image_segment, entry_offset(e.code)};
    }
  }
  terminate(255);  // more handlers than entries: a fault of the program, not of the machine
}

}  // namespace dos
