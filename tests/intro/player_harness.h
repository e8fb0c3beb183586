// Drives the player tick by tick on a fresh machine: a song laid out directly in DOS
// blocks as the loader leaves it, a recording stand-in for the sound card's ports, and
// a snapshot of the player's records after every player tick.
//
// Card writes are kept per timer interrupt as short tokens:
//   v3        voice 3 selected
//   0d=03     register 0x0D selected, then an 8-bit data write of 0x03
//   09=ffff   register 0x09 selected, then a 16-bit data write
//   =03       a data write without selecting the register again
//   ~         six reads of the status port (the card delay)
//   mix=09    a write to the mix-control port
// so a settled write reads "00=02 ~ =02".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "intro/dos/dos_services.h"
#include "intro/gus/card.h"
#include "intro/player/channel_state.h"
#include "intro/player/playback.h"
#include "intro/player/player.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"
#include "pc/dos.h"
#include "pc/port_bus.h"
#include "tests/support/machine_harness.h"

namespace player_testing {

using testing_support::hex;

inline constexpr std::uint16_t card_port = 0x240;

// A note byte in the cell encoding: semitone in bits 7-4, octave in bits 3-1.
constexpr std::uint8_t note(int semitone, int octave) {
  return static_cast<std::uint8_t>((semitone << 4) | (octave << 1));
}
inline constexpr int C = 0, Cs = 1, D = 2, Ds = 3, E = 4, F = 5, Fs = 6, G = 7, Gs = 8, A = 9, As = 10, B = 11;

inline intro::PatternCell cell(std::uint8_t note_byte, std::uint8_t instrument = 0, std::uint8_t volume = 0xFF,
                               std::uint8_t effect = 0, std::uint8_t parameter = 0) {
  return {note_byte, instrument, volume, effect, parameter};
}
inline intro::PatternCell effect_only(std::uint8_t effect, std::uint8_t parameter) {
  return {intro::note_none, intro::instrument_none, intro::volume_none, effect, parameter};
}
inline intro::PatternCell volume_only(std::uint8_t volume) {
  return {intro::note_none, intro::instrument_none, volume, 0, 0};
}

struct PlacedCell {
  int row = 0;
  int channel = 0;
  intro::PatternCell cell;
};
using PatternSpec = std::vector<PlacedCell>;

// An instrument record as the loader makes it; `present` false makes an empty one.
struct InstrumentLayout {
  std::uint32_t start = 0x1000;
  std::uint32_t length = 0x2000;
  bool loops = false;
  std::uint32_t loop_begin = 0x100;  // offsets from start
  std::uint32_t loop_end = 0x2000;
  std::uint8_t volume = 64;
  std::uint32_t c2_speed = 8363;
  bool present = true;
};

// An instrument whose sample loops.
inline InstrumentLayout looping() {
  InstrumentLayout i;
  i.loops = true;
  return i;
}

struct SongLayout {
  std::uint8_t channels = 4;
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  std::uint8_t global_volume = 64;
  std::vector<std::uint8_t> orders{0, 0xFF};
  std::vector<InstrumentLayout> instruments{InstrumentLayout{}};
  std::vector<PatternSpec> patterns{PatternSpec{}};
  std::uint8_t pan = 7;
};

// Every field of a channel record, for comparing two records whole.
inline auto fields(const intro::ChannelState& s) {
  return std::tie(s.change_flags, s.card_volume, s.current_instrument, s.frequency_control, s.instrument_index, s.pan,
                  s.channel_volume, s.sample_offset, s.period, s.porta_target, s.previous_period, s.last_param,
                  s.last_effect, s.saved_param, s.saved_effect, s.effect_counter, s.last_note, s.base_period);
}

// Stands at the card's ports and writes down what the program does with them.
class RecordingCard final : public pc::PortDevice {
 public:
  const std::uint32_t* tick_counter = nullptr;

  std::uint8_t read8(std::uint16_t port) override {
    if (port == card_port + intro::port_status) {
      ++status_reads_;
      if (status_reads_ == 6) {
        emit("~");
        status_reads_ = 0;
      }
    }
    return 0;
  }
  void write8(std::uint16_t port, std::uint8_t value) override {
    flush_reads();
    const auto offset = static_cast<std::uint16_t>(port - card_port);
    if (offset == intro::port_voice_select) {
      dangling_register();
      emit("v" + std::to_string(value));
    } else if (offset == intro::port_register_select) {
      dangling_register();
      selected_ = value;
    } else if (offset == intro::port_data8) {
      data(hex(value, 2));
    } else if (offset == intro::port_mix_control) {
      emit("mix=" + hex(value, 2));
    } else {
      emit("p" + hex(offset, 3) + "=" + hex(value, 2));
    }
  }
  void write16(std::uint16_t port, std::uint16_t value) override {
    flush_reads();
    if (port == card_port + intro::port_data16) {
      data(hex(value, 4));
    } else {
      write8(port, static_cast<std::uint8_t>(value & 0xFF));
      write8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
    }
  }

  // Everything written during one timer interrupt (counted from 1; 0 is before the
  // first), joined by spaces.
  std::string during(std::uint32_t interrupt) const {
    const auto it = tokens_.find(interrupt);
    return it == tokens_.end() ? std::string{} : join(it->second);
  }
  // Only what went to one voice during that interrupt, without the selections.
  std::string to_voice(std::uint32_t interrupt, int voice) const {
    const auto it = tokens_.find(interrupt);
    if (it == tokens_.end()) return {};
    std::vector<std::string> kept;
    int current = -1;
    for (const auto& t : it->second) {
      if (t[0] == 'v') {
        current = std::stoi(t.substr(1));
        continue;
      }
      if (current == voice) kept.push_back(t);
    }
    return join(kept);
  }
  std::uint32_t interrupts_with_writes() const { return static_cast<std::uint32_t>(tokens_.size()); }

 private:
  static std::string join(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& part : parts) {
      if (!s.empty()) s += ' ';
      s += part;
    }
    return s;
  }
  void emit(std::string token) { tokens_[tick_counter ? *tick_counter : 0].push_back(std::move(token)); }
  void data(const std::string& value) {
    if (selected_) {
      emit(hex(*selected_, 2) + "=" + value);
      selected_.reset();
    } else {
      emit("=" + value);
    }
  }
  void dangling_register() {
    if (selected_) emit("r" + hex(*selected_, 2));
    selected_.reset();
  }
  void flush_reads() {
    if (status_reads_ != 0) emit("~" + std::to_string(status_reads_));
    status_reads_ = 0;
  }

  std::optional<std::uint8_t> selected_;
  int status_reads_ = 0;
  std::map<std::uint32_t, std::vector<std::string>> tokens_;
};

// The player's records as they stood after one player tick.
struct TickSnapshot {
  std::vector<intro::ChannelState> channels;
  intro::Playback playback;
  std::uint8_t speed = 0;
  std::uint8_t tempo = 0;
  std::uint8_t global_volume = 0;
  std::uint32_t tick_counter = 0;
  std::uint32_t timer_divisor = 0;
};

struct PlayerRun {
  std::vector<TickSnapshot> ticks;  // one per player tick, from the first
  RecordingCard card;
  std::string trace;
  // Player tick k (from 0) runs in timer interrupt 2k + 2.
  static std::uint32_t interrupt_of(int player_tick) { return static_cast<std::uint32_t>(2 * player_tick + 2); }
  std::string writes(int player_tick) const { return card.during(interrupt_of(player_tick)); }
  std::string voice(int player_tick, int voice_number) const {
    return card.to_voice(interrupt_of(player_tick), voice_number);
  }
  const intro::ChannelState& channel(int player_tick, int c) const {
    return ticks.at(static_cast<std::size_t>(player_tick)).channels.at(static_cast<std::size_t>(c));
  }
  const intro::Playback& position(int player_tick) const {
    return ticks.at(static_cast<std::size_t>(player_tick)).playback;
  }
};

struct PlayOptions {
  // Runs after the song is laid out and before playback starts.
  std::function<void(intro::Program&)> before_start;
  // Runs on the main line after each player tick's snapshot.
  std::function<void(intro::Program&, int player_tick)> after_tick;
  bool no_card = false;
};

inline PlayOptions before_start(std::function<void(intro::Program&)> f) {
  PlayOptions o;
  o.before_start = std::move(f);
  return o;
}
inline PlayOptions after_each_tick(std::function<void(intro::Program&, int)> f) {
  PlayOptions o;
  o.after_tick = std::move(f);
  return o;
}
inline PlayOptions without_card() {
  PlayOptions o;
  o.no_card = true;
  return o;
}

inline void lay_out_song(intro::Program& p, const SongLayout& song) {
  using namespace intro;
  SongVariables& v = p.song.vars;
  v.channel_count = song.channels;
  v.speed = song.speed;
  v.tempo = song.tempo;
  v.global_volume = song.global_volume;
  v.order_count = static_cast<std::uint16_t>(song.orders.size());
  v.instrument_count = static_cast<std::uint16_t>(song.instruments.size());
  v.pattern_count = static_cast<std::uint16_t>(song.patterns.size());

  v.order_list = block_alloc(p, static_cast<std::uint16_t>(std::max<std::size_t>(song.orders.size(), 1)));
  std::copy(song.orders.begin(), song.orders.end(), block_records<std::uint8_t>(p, v.order_list));

  v.instrument_table =
      block_alloc(p, static_cast<std::uint16_t>(2 * std::max<std::size_t>(song.instruments.size(), 1)));
  for (std::size_t k = 0; k < song.instruments.size(); ++k) {
    const InstrumentLayout& s = song.instruments[k];
    const BlockHandle block = block_alloc(p, sizeof(InstrumentRecord));
    InstrumentRecord record{};
    if (s.present) {
      record.start = s.start;
      record.end = s.start + s.length - 1;
      record.loop_start = s.start + s.loop_begin;
      record.loop_end = s.start + s.loop_end;
      record.volume = s.volume;
      record.flags = static_cast<std::uint8_t>(instrument_in_card_memory | (s.loops ? instrument_loops : 0));
      record.c2_speed = s.c2_speed;
    }
    *block_records<InstrumentRecord>(p, block) = record;
    block_records<BlockHandle>(p, v.instrument_table)[k] = block;
  }

  v.pattern_table = block_alloc(p, static_cast<std::uint16_t>(2 * std::max<std::size_t>(song.patterns.size(), 1)));
  for (std::size_t k = 0; k < song.patterns.size(); ++k) {
    const BlockHandle block = block_alloc(p, static_cast<std::uint16_t>(song.channels * bytes_per_pattern_column));
    PatternCell* cells = block_records<PatternCell>(p, block);
    for (int i = 0; i < song.channels * rows_per_pattern; ++i) cells[i] = PatternCell{};
    for (const PlacedCell& placed : song.patterns[k]) cells[placed.row * song.channels + placed.channel] = placed.cell;
    block_records<BlockHandle>(p, v.pattern_table)[k] = block;
  }

  v.channel_states = block_alloc(p, static_cast<std::uint16_t>(song.channels * sizeof(ChannelState) + 1));
  ChannelState* states = block_records<ChannelState>(p, v.channel_states);
  for (int c = 0; c < song.channels; ++c) {
    states[c] = ChannelState{};
    states[c].pan = song.pan;
    states[c].channel_volume = 64;
  }
}

// Plays `song` for `player_ticks` player ticks and keeps what happened.
inline PlayerRun play(const SongLayout& song, int player_ticks, const PlayOptions& options = {}) {
  PlayerRun out;
  pc::MachineConfig config;
  config.gus_port = std::nullopt;
  testing_support::HarnessMachine h(config);
  h.machine().bus().map(card_port, card_port + 0x0F, &out.card);
  h.machine().bus().map(card_port + 0x100, card_port + 0x10F, &out.card);
  h.run([&](pc::Cpu& cpu) {
    intro::Program p(cpu);
    // DOS gives a program all memory; make room for the song's blocks as the intro does.
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    p.card.card_base_port = card_port;
    out.card.tick_counter = &p.run.TickCounter;
    if (options.no_card) {
      intro::set_no_card(p);
    } else {
      lay_out_song(p, song);
    }
    if (options.before_start) options.before_start(p);
    intro::start_playback(p);
    for (int k = 0; k < player_ticks; ++k) {
      const auto target = PlayerRun::interrupt_of(k);
      while (intro::read_tick_counter(p) < target) {
      }
      TickSnapshot snap;
      if (!options.no_card) {
        const intro::ChannelState* states = intro::block_records<intro::ChannelState>(p, p.song.vars.channel_states);
        snap.channels.assign(states, states + p.song.vars.channel_count);
      }
      snap.playback = p.playback;
      snap.speed = p.song.vars.speed;
      snap.tempo = p.song.vars.tempo;
      snap.global_volume = p.song.vars.global_volume;
      snap.tick_counter = p.run.TickCounter;
      snap.timer_divisor = h.machine().pit().divisor();
      out.ticks.push_back(std::move(snap));
      if (options.after_tick) options.after_tick(p, k);
    }
    intro::stop_playback(p);
    out.card.tick_counter = nullptr;
  });
  EXPECT_EQ(out.ticks.size(), static_cast<std::size_t>(player_ticks)) << "the program ended early";
  out.trace = h.trace_text();
  return out;
}

// A song of one pattern whose cells are given, on four channels.
inline SongLayout song_with(PatternSpec cells, std::vector<InstrumentLayout> instruments = {InstrumentLayout{}}) {
  SongLayout s;
  s.patterns = {std::move(cells)};
  s.instruments = std::move(instruments);
  return s;
}

}  // namespace player_testing
