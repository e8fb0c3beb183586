// The cost of one player tick: 16 channels, an effect on every channel on every row,
// note starts every fourth row, card writes included (to the machine's card), tracing
// off, fast mode. The timer handler is stopped so that the benchmark alone drives the
// player.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "intro/dos/dos_services.h"
#include "intro/player/effect_codes.h"
#include "intro/player/playback.h"
#include "intro/player/player.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

namespace fx = intro::effect;

constexpr std::uint8_t channels = 16;
constexpr std::uint16_t card_port = 0x240;

// The effect each channel plays on every row, by channel number modulo the list.
struct ChannelEffect {
  std::uint8_t code;
  std::uint8_t parameter;
};
constexpr ChannelEffect effect_mix[] = {
    {fx::vibrato, 0x4F},         {fx::arpeggio, 0x37},
    {fx::portamento, 0x01},      {fx::volume_slide, 0x02},
    {fx::tone_portamento, 0x08}, {fx::volume_slide_and_continue, 0xFE},
    {fx::retrigger, 0x03},       {fx::pan, 0x05},
};

void lay_out_song(intro::Program& p) {
  using namespace intro;
  SongVariables& v = p.song.vars;
  v.channel_count = channels;
  v.order_count = 2;
  v.instrument_count = 2;
  v.pattern_count = 1;
  v.order_list = block_alloc(p, 2);
  block_records<std::uint8_t>(p, v.order_list)[0] = 0;
  block_records<std::uint8_t>(p, v.order_list)[1] = 0;

  v.instrument_table = block_alloc(p, 4);
  for (int k = 0; k < 2; ++k) {
    const BlockHandle block = block_alloc(p, sizeof(InstrumentRecord));
    InstrumentRecord& r = *block_records<InstrumentRecord>(p, block);
    r = InstrumentRecord{};
    r.start = 0x1000u + 0x10000u * static_cast<std::uint32_t>(k);
    r.end = r.start + 0x7FFF;
    r.loop_start = r.start + 0x100;
    r.loop_end = r.start + 0x8000;
    r.volume = 48;
    r.flags = static_cast<std::uint8_t>(instrument_in_card_memory | (k == 0 ? instrument_loops : 0));
    r.c2_speed = 8363;
    block_records<BlockHandle>(p, v.instrument_table)[k] = block;
  }

  v.pattern_table = block_alloc(p, 2);
  const BlockHandle pattern = block_alloc(p, channels * bytes_per_pattern_column);
  PatternCell* cells = block_records<PatternCell>(p, pattern);
  for (int row = 0; row < rows_per_pattern; ++row) {
    for (int c = 0; c < channels; ++c) {
      PatternCell& cell = cells[row * channels + c];
      const ChannelEffect e = effect_mix[static_cast<std::size_t>(c) % std::size(effect_mix)];
      cell = PatternCell{};
      cell.effect = e.code;
      // Slides alternate their direction by row so the periods stay in range.
      cell.parameter = (e.code == fx::portamento && row % 2 != 0) ? 0xFD : e.parameter;
      if (row % 4 == 0) {
        cell.note = static_cast<std::uint8_t>(((row / 4 + c) % 12) << 4 | (4 << 1));
        cell.instrument = static_cast<std::uint8_t>(1 + c % 2);
      }
    }
  }
  block_records<BlockHandle>(p, v.pattern_table)[0] = pattern;

  v.channel_states = block_alloc(p, channels * sizeof(ChannelState));
  ChannelState* states = block_records<ChannelState>(p, v.channel_states);
  for (int c = 0; c < channels; ++c) {
    states[c] = ChannelState{};
    states[c].pan = 7;
    states[c].channel_volume = 64;
  }
}

void BM_PlayerTick16ChannelsAllEffects(benchmark::State& state) {
  pc::MachineConfig config;
  config.gus_port = card_port;
  pc::Machine machine(config);
  pc::Cpu& cpu = machine.cpu();
  intro::Program p(cpu);
  cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
  p.card.card_base_port = card_port;
  lay_out_song(p);
  intro::start_playback(p);
  intro::stop_player_for_good(p);  // the timer only counts; the loop below plays
  for (auto _ : state) intro::player_tick(p);
  state.SetItemsProcessed(state.iterations());
  state.counters["virtual_us_per_tick"] =
      benchmark::Counter(static_cast<double>(pc::ps_to_us(cpu.now_ps())) / static_cast<double>(state.iterations()));
}
// Every repetition plays the same ticks from the same start (a fixed count: ticks differ
// with the song's position), long enough that one busy moment of the shared machine
// moves a repetition little; the median of nine is the figure.
constexpr int ticks_per_repetition = 50000;
BENCHMARK(BM_PlayerTick16ChannelsAllEffects)
    ->Iterations(ticks_per_repetition)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
