// Playback start and stop, the timer interrupt handler and the song position: which
// pattern and row play, how ticks make rows and rows make order positions.
#include "intro/player/playback.h"

#include <algorithm>

#include "intro/dos/dos_services.h"
#include "intro/gus/card.h"
#include "intro/player/player.h"
#include "intro/player/tables.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"

namespace intro {

namespace {

constexpr std::uint16_t pit_control_port = 0x43;
constexpr std::uint16_t pit_channel0_port = 0x40;
// Channel 0, low byte then high byte, rate generator, binary counting.
constexpr std::uint8_t pit_channel0_rate_generator = 0x3C;
constexpr std::uint16_t pic_command_port = 0x20;
constexpr std::uint8_t pic_end_of_interrupt = 0x20;
constexpr std::uint8_t timer_interrupt = 8;
// The BIOS's own rate, about 18.2 interrupts a second.
constexpr std::uint16_t standard_timer_divisor = 0xFFFF;
// Twice the tempo's tick rate: 1193182 Hz x 2.5 / (2 x tempo).
constexpr std::uint32_t tempo_divisor_dividend = 2981797;
constexpr std::uint8_t default_tempo = 125;
constexpr std::uint8_t active_voices_base = 0xC0;

std::span<const std::uint8_t> order_list(Program& p) {
  return std::span<const std::uint8_t>(block_records<std::uint8_t>(p, p.song.vars.order_list), p.song.vars.order_count);
}

// The pattern an order entry names, or none.
BlockHandle pattern_of_entry(Program& p, std::uint8_t entry) {
  if (!order_entry_names_pattern(p.song.vars, entry)) return 0;
  return block_records<BlockHandle>(p, p.song.vars.pattern_table)[entry];
}

// Back to the first order position that names a pattern. The row stays as the caller
// left it: 0 after a pattern's end, the target row after a pattern break.
void restart(Program& p) {
  Playback& pb = p.playback;
  pb.order_index = pb.restart_order;
  pb.current_pattern = p.song.vars.order_count == 0 ? 0 : pattern_of_entry(p, order_list(p)[pb.restart_order]);
  pb.next_order = static_cast<std::uint16_t>(pb.restart_order + 1);
  pb.tick = 0;
}

void order_advance(Program& p) {
  Playback& pb = p.playback;
  const auto orders = order_list(p);
  for (;;) {
    const std::uint16_t position = pb.next_order;
    pb.next_order = static_cast<std::uint16_t>(pb.next_order + 1);
    pb.order_index = position;
    if (position >= orders.size() || orders[position] == order_end_marker) {
      restart(p);
      return;
    }
    const BlockHandle pattern = pattern_of_entry(p, orders[position]);
    if (pattern != 0) {
      pb.current_pattern = pattern;
      return;
    }
    // A skip marker (or an entry naming no pattern): the rows are not touched.
  }
}

}  // namespace

std::optional<std::uint16_t> timer_divisor_for_tempo(std::uint8_t tempo) {
  if (tempo == 0) return std::nullopt;
  const std::uint32_t divisor = tempo_divisor_dividend / (2u * tempo);
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(divisor, 0xFFFF));
}

void set_timer_divisor(Program& p, std::uint16_t divisor) {
  p.machine.out8(pit_control_port, pit_channel0_rate_generator);
  p.machine.out8(pit_channel0_port, static_cast<std::uint8_t>(divisor & 0xFF));
  p.machine.out8(pit_channel0_port, static_cast<std::uint8_t>(divisor >> 8));
}

void advance_position(Program& p) {
  Playback& pb = p.playback;
  pb.tick = static_cast<std::uint8_t>(pb.tick + 1);
  if (pb.tick != p.song.vars.speed) return;
  pb.tick = 0;
  pb.row = pb.next_row;
  ++pb.rows_played;
  if (!pb.break_pending) {
    pb.next_row = static_cast<std::uint8_t>(pb.next_row + 1);
    if (pb.row != rows_per_pattern) return;
    pb.row = 0;
    pb.next_row = 1;
  } else {
    // A break beyond the pattern's last row starts the next pattern at its top.
    if (pb.row >= rows_per_pattern) pb.row = 0;
    pb.next_row = static_cast<std::uint8_t>(pb.row + 1);
    pb.break_pending = false;
  }
  order_advance(p);
}

void player_tick(Program& p) {
  Playback& pb = p.playback;
  // An order list without a single pattern plays nothing; the timer still counts.
  if (pb.current_pattern == 0) return;
  const std::uint8_t channels = p.song.vars.channel_count;
  ChannelState* states = block_records<ChannelState>(p, p.song.vars.channel_states);
  const PatternCell* cells =
      block_records<PatternCell>(p, pb.current_pattern) + static_cast<std::size_t>(pb.row) * channels;
  for (std::uint8_t c = 0; c < channels; ++c) {
    const PatternCell& cell = cells[c];
    if (pb.tick == 0) read_cell(p, states[c], cell);
    if (cell.effect != 0) run_effect(p, states[c], cell.effect, cell.parameter);
    prepare_voice(p, c, states[c]);
  }
  for (std::uint8_t c = 0; c < channels; ++c) update_voice(p, c, states[c]);
  advance_position(p);
}

void timer_tick(void* context) {
  Program& p = *static_cast<Program*>(context);
  // The machine enters the handler with interrupts disabled and restores the
  // interrupted state on return; the handler owns these variables while it runs.
  ++p.run.TickCounter;
  if (p.run.SoundState == 0 && (p.run.TickCounter & 1) == 0) player_tick(p);
  p.machine.out8(pic_command_port, pic_end_of_interrupt);
}

void start_playback(Program& p) {
  SongVariables& song = p.song.vars;
  if (read_sound_state(p) == sound_state_no_card) {
    set_timer_divisor(p, *timer_divisor_for_tempo(song.tempo == 0 ? default_tempo : song.tempo));
    p.playback.saved_timer_vector = get_interrupt_vector(p, timer_interrupt);
    set_interrupt_vector(p, timer_interrupt, p.machine.handler_vector(&timer_tick, &p));
    return;
  }

  // A list that starts with markers starts at its first pattern.
  Playback& pb = p.playback;
  const auto orders = order_list(p);
  const auto first =
      std::find_if(orders.begin(), orders.end(), [&](std::uint8_t entry) { return pattern_of_entry(p, entry) != 0; });
  pb.restart_order = static_cast<std::uint16_t>(first == orders.end() ? 0 : first - orders.begin());
  pb.row = 0;
  pb.next_row = 1;
  pb.break_pending = false;
  restart(p);

  const std::uint8_t voices = std::max(song.channel_count, min_active_voices);
  pb.mix_rate_1024 = MixRateTable[voices - min_active_voices];
  card_write8(p, reg_active_voices, static_cast<std::uint8_t>(active_voices_base + voices - 1));
  const ChannelState* states = block_records<ChannelState>(p, song.channel_states);
  for (std::uint8_t c = 0; c < song.channel_count; ++c) {
    card_select_voice(p, c);
    card_write8(p, reg_pan, std::min<std::uint8_t>(states[c].pan, 15));
  }
  card_out8(p, port_mix_control, mix_line_out_latches_on);

  // A song without a tempo plays at the standard one.
  if (song.tempo == 0) song.tempo = default_tempo;
  set_timer_divisor(p, *timer_divisor_for_tempo(song.tempo));
  pb.saved_timer_vector = get_interrupt_vector(p, timer_interrupt);
  set_interrupt_vector(p, timer_interrupt, p.machine.handler_vector(&timer_tick, &p));
}

void stop_playback(Program& p) {
  set_interrupt_vector(p, timer_interrupt, p.playback.saved_timer_vector);
  set_timer_divisor(p, standard_timer_divisor);
}

std::uint16_t read_order_index(Program& p) { return p.machine.shared_load(p.playback.order_index); }

std::uint8_t read_row(Program& p) { return p.machine.shared_load(p.playback.row); }

std::uint32_t read_rows_played(Program& p) { return p.machine.shared_load(p.playback.rows_played); }

std::uint8_t read_global_volume(Program& p) { return p.machine.shared_load(p.song.vars.global_volume); }

void lower_global_volume(Program& p) {
  p.machine.shared_update(p.song.vars.global_volume,
                      [](std::uint8_t v) { return static_cast<std::uint8_t>(v > 0 ? v - 1 : 0); });
}

}  // namespace intro
