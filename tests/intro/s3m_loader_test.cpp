// Module header loading: the checks in their order, the header's values, the channel
// table and initial panning, the channel records, and giving the blocks back in order.
#include <gtest/gtest.h>

#include <cstring>

#include "intro/player/channel_state.h"
#include "intro/runstate/shared_access.h"
#include "tests/intro/s3m_fixture.h"

namespace {

using namespace s3m_test;
using s3m_writer::Module;

struct Rejection {
  const char* name;
  std::function<void(Module&)> change;
  std::size_t dos_calls;  // after the open, up to the read that decides; 0: not counted
};

// Every check in the order the loader makes them: each case's module also breaks every
// later check, so only the earlier check decides; the count of DOS calls shows the load
// stopped at once.
TEST(S3mModuleLoading, RejectionsComeInOrderAndEndTheProgramSilently) {
  const auto break_all_from = [](int first) {
    return [first](Module& m) {
      if (first <= 0) m.type = 17;
      if (first <= 1) m.order_count = 0;
      if (first <= 2) m.instrument_count = 0;
      if (first <= 3) m.pattern_count = 0;
      if (first <= 4) m.sample_format = 3;
      if (first <= 5) m.channel_settings[0] = 16;
      if (first <= 6) m.instruments[0].type = static_cast<std::uint8_t>(s3m_writer::InstrumentType::adlib_melody);
      if (first <= 7) m.instruments[0].packing = 1;
      if (first <= 8) m.instruments[0].flags = s3m_writer::sample_16bit;
    };
  };
  // Reads of the header: title, marker, type (3); reserved, order count (5); instrument
  // count (6); pattern count (7); flags, version, format (10); seek and four bytes, seek
  // and the channel settings; then per instrument the order list and table (4 calls),
  // seek, pointer, seek, record, type; file name, pointer (2), three words, volume,
  // reserved, packing; flags.
  const Rejection cases[] = {
      {"type 17", break_all_from(0), 3},
      {"order count 0", break_all_from(1), 5},
      {"instrument count 0", break_all_from(2), 6},
      {"pattern count 0", break_all_from(3), 7},
      {"sample format 3", break_all_from(4), 10},
      {"channel setting 16", break_all_from(5), 10 + 5 + 2},
      {"instrument type 2", break_all_from(6), 10 + 5 + 33 + 8},
      {"packing 1", break_all_from(7), 10 + 5 + 33 + 8 + 1 + 2 + 3 + 3},
      {"16-bit sample", break_all_from(8), 10 + 5 + 33 + 8 + 1 + 2 + 3 + 3 + 1},
      {"no enabled channel", [](Module& m) { m.channel_settings.fill(0xFF); }, 10 + 5 + 33},
      {"channel setting 127 after a disabled one",
       [](Module& m) {
         m.channel_settings[2] = 0x80;
         m.channel_settings[3] = 127;
       },
       10 + 5 + 5},
      // The largest counts whose table of handles fits one block request pass; one more
      // is refused. A count that passes lets the next check decide.
      {"instrument count 32768", [](Module& m) { m.instrument_count = 32768; }, 6},
      {"instrument count 32767, then pattern count 0",
       [](Module& m) {
         m.instrument_count = 32767;
         m.pattern_count = 0;
       },
       7},
      {"pattern count 32768", [](Module& m) { m.pattern_count = 32768; }, 7},
      {"pattern count 32767, then sample format 3",
       [](Module& m) {
         m.pattern_count = 32767;
         m.sample_format = 3;
       },
       10},
      {"pattern count 65535", [](Module& m) { m.pattern_count = 65535; }, 7},
      {"instrument type 7 after a good one",
       [](Module& m) {
         m.instruments.push_back(m.instruments[0]);
         m.instruments[1].type = 7;
       },
       0},
  };
  for (const Rejection& c : cases) {
    // Given a module with this fault
    Module m = s3m_writer::example_module();
    c.change(m);
    // When the intro runs on it
    const auto run = run_intro(s3m_writer::write_module(m));
    // Then it ends with exit code 0, prints nothing, and read no further than the check
    EXPECT_EQ(run.result.exit_code, 0) << c.name;
    EXPECT_EQ(run.standard_output, "") << c.name;
    if (c.dos_calls) {
      EXPECT_EQ(dos_calls_after_open(run.trace).size(), c.dos_calls) << c.name;
    }
    EXPECT_TRUE(testing_support::trace_lines(run.trace, {"int"}).back().find("int 21 4c00") != std::string::npos)
        << c.name;
  }
}

TEST(S3mModuleLoading, HeaderValuesReachTheSongVariables) {
  Module m = s3m_writer::example_module();
  m.global_volume = 40;
  m.speed = 4;
  m.tempo = 140;
  m.master_volume = 0x30;  // mono
  m.sample_format = s3m_writer::sample_format_signed;
  m.orders = {1, 0, 0xFE, 0xFF};
  intro::SongVariables v;
  Bytes orders;
  run_with_module(m, [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    v = p.song.vars;
    const auto block = intro::block_bytes(p, v.order_list);
    orders.assign(block.begin(), block.begin() + v.order_count);
  });
  EXPECT_EQ(v.global_volume, 40);
  EXPECT_EQ(v.speed, 4);
  EXPECT_EQ(v.tempo, 140);
  EXPECT_FALSE(v.stereo);
  EXPECT_TRUE(v.samples_signed);
  EXPECT_EQ(v.order_count, 4);
  EXPECT_EQ(v.instrument_count, 1);
  EXPECT_EQ(v.pattern_count, 2);
  EXPECT_EQ(v.channel_count, 4);
  EXPECT_EQ(orders, (Bytes{1, 0, 0xFE, 0xFF})) << "markers copied unchanged";
}

// Trackers other than Scream Tracker write an odd order count as it is, and their
// tables follow the odd-length list. Every position after the list follows the file's
// count; in memory the list keeps every entry and an odd one gains an end marker, so
// the player still has orders in pairs. Even counts read exactly as before.
TEST(S3mModuleLoading, OrderCountsFollowTheFileAndOddListsGainAnEndMarker) {
  struct Case {
    const char* name;
    Bytes file_orders;
    Bytes orders_in_memory;
    const char* first_instrument_pointer_seek;  // the seek that reads its parapointer
  };
  const Case cases[] = {
      {"one order", {1}, {1, 0xFF}, "int 21 4200 0005 0000 0061"},
      {"seven orders", {0, 1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 0xFF}, "int 21 4200 0005 0000 0067"},
      {"three, the last a skip marker", {1, 0, 0xFE}, {1, 0, 0xFE, 0xFF}, "int 21 4200 0005 0000 0063"},
      {"six orders, even", {0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}, "int 21 4200 0005 0000 0066"},
  };
  for (const Case& c : cases) {
    // Given a module whose header counts exactly the orders it holds
    Module m = s3m_writer::example_module();
    m.orders = c.file_orders;
    m.pan_table = std::array<std::uint8_t, 32>{};
    m.pan_table->fill(0x20 | 5);
    m.pan_table->at(1) = 0x20 | 9;
    bool loaded = false;
    Bytes orders;
    std::vector<std::uint8_t> pans;
    std::uint16_t pattern_count = 0;
    std::vector<std::uint16_t> sample_lengths;
    // When it is loaded
    const auto r = run_with_module(m, [&](intro::Program& p) {
      loaded = intro::load_module(p);
      if (!loaded) return;
      const auto& v = p.song.vars;
      const auto block = intro::block_bytes(p, v.order_list);
      orders.assign(block.begin(), block.begin() + v.order_count);
      const auto* states = intro::block_records<intro::ChannelState>(p, v.channel_states);
      for (std::size_t i = 0; i < v.channel_count; ++i) pans.push_back(states[i].pan);
      pattern_count = v.pattern_count;
      const intro::InstrumentRecord record = instrument(p, 0);
      sample_lengths.push_back(static_cast<std::uint16_t>(record.end - record.start + 1));
    });
    // Then every table is read from where the file put it
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(orders, c.orders_in_memory) << c.name;
    EXPECT_EQ(pans, (std::vector<std::uint8_t>{5, 9, 5, 5})) << c.name << ": the pan table after the odd list";
    EXPECT_EQ(pattern_count, 2) << c.name;
    EXPECT_EQ(sample_lengths, std::vector<std::uint16_t>{static_cast<std::uint16_t>(m.instruments[0].data.size())})
        << c.name << ": the instrument found through its parapointer";
    const auto calls = dos_calls_after_open(r.run.trace);
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.first_instrument_pointer_seek), calls.end()) << c.name;
  }
}

struct Panning {
  const char* name;
  std::array<std::uint8_t, 4> settings;  // the first four; the rest disabled
  bool stereo;
  std::optional<std::array<std::uint8_t, 4>> pan_bytes;
  std::vector<std::uint8_t> sides;
  std::vector<std::uint8_t> pans;
};

TEST(S3mModuleLoading, ChannelTableAndInitialPanning) {
  const Panning cases[] = {
      {"left, right, disabled; stereo", {0, 8, 0xFF, 0xFF}, true, std::nullopt, {0, 15}, {3, 12}},
      {"left, right, disabled; mono", {0, 8, 0xFF, 0xFF}, false, std::nullopt, {0, 15}, {7, 7}},
      {"pan table bytes with bit 5", {0, 8, 9, 1}, true, {{0x20, 0x2F, 0x15, 0x28}}, {0, 15, 15, 0}, {0, 15, 12, 8}},
      {"settings 7 and 15 are the last of each side", {7, 15, 0xFF, 0xFF}, true, std::nullopt, {0, 15}, {3, 12}},
      // A disabled setting between enabled ones: the third file channel is column 1
      // and takes the pan byte at its own position.
      {"gap between enabled settings", {0, 0xFF, 8, 0xFF}, true, {{0x21, 0x22, 0x23, 0x24}}, {0, 15}, {1, 3}},
  };
  for (const Panning& c : cases) {
    Module m = s3m_writer::example_module();
    m.channel_settings.fill(0xFF);
    std::copy(c.settings.begin(), c.settings.end(), m.channel_settings.begin());
    m.master_volume = c.stereo ? 0xB0 : 0x30;
    if (c.pan_bytes) {
      std::array<std::uint8_t, 32> table{};
      std::copy(c.pan_bytes->begin(), c.pan_bytes->end(), table.begin());
      m.pan_table = table;
    }
    std::vector<std::uint8_t> sides, columns, pans, volumes;
    intro::ChannelSideTable table{};
    run_with_module(m, [&](intro::Program& p) {
      ASSERT_TRUE(intro::load_module(p));
      table = p.song.channel_sides;
      const auto* states = intro::block_records<intro::ChannelState>(p, p.song.vars.channel_states);
      for (std::size_t i = 0; i < p.song.vars.channel_count; ++i) {
        sides.push_back(table[i].side);
        columns.push_back(table[i].column);
        pans.push_back(states[i].pan);
        volumes.push_back(states[i].channel_volume);
      }
    });
    EXPECT_EQ(sides, c.sides) << c.name;
    EXPECT_EQ(pans, c.pans) << c.name;
    for (std::size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(columns[i], i) << c.name;
    for (const auto v : volumes) EXPECT_EQ(v, 64) << c.name;
    for (std::size_t i = columns.size(); i < 32; ++i) {
      EXPECT_EQ(table[i].side, 0) << c.name;
      EXPECT_EQ(table[i].column, 0) << c.name;
    }
  }
}

TEST(S3mModuleLoading, PanBytesAreReadWhereTheTableWouldBeEvenWithoutOne) {
  // Given no pan table (no 0xFC marker): the bytes at its place are the padding and
  // the instrument header that follow the parapointers, read all the same
  Module m = s3m_writer::example_module();
  std::vector<std::uint8_t> pans;
  const auto r = run_with_module(m, [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    const auto* states = intro::block_records<intro::ChannelState>(p, p.song.vars.channel_states);
    for (std::size_t i = 0; i < 4; ++i) pans.push_back(states[i].pan);
  });
  // Then zero padding without bit 5 gives the stereo defaults
  EXPECT_EQ(pans, (std::vector<std::uint8_t>{3, 12, 12, 3}));
  const auto calls = dos_calls_after_open(r.run.trace);
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[calls.size() - 6], "int 21 4200 0005 0000 0068");
}

TEST(S3mModuleLoading, ChannelRecordsStartAllZeroButPanAndVolume) {
  Bytes raw;
  std::vector<intro::ChannelState> states;
  run_with_module(s3m_writer::example_module(), [&](intro::Program& p) {
    // Given a channel block full of garbage left by an earlier user of that memory
    const intro::BlockHandle probe = intro::block_alloc(p, 4096);
    std::memset(intro::block_bytes(p, probe).data(), 0xA5, 4096);
    intro::block_free(p, probe);
    ASSERT_TRUE(intro::load_module(p));
    const auto bytes = intro::block_bytes(p, p.song.vars.channel_states);
    raw.assign(bytes.begin(), bytes.begin() + 4 * static_cast<long>(sizeof(intro::ChannelState)));
    const auto* first = intro::block_records<intro::ChannelState>(p, p.song.vars.channel_states);
    states.assign(first, first + 4);
  });
  ASSERT_EQ(states.size(), 4u);
  for (std::size_t c = 0; c < 4; ++c) {
    intro::ChannelState expected{};
    expected.pan = states[c].pan;
    expected.channel_volume = 64;
    Bytes want(sizeof expected, 0);
    std::memcpy(want.data(), &expected, sizeof expected);
    // Byte for byte, padding included.
    EXPECT_EQ(Bytes(raw.begin() + static_cast<long>(c * sizeof expected),
                    raw.begin() + static_cast<long>((c + 1) * sizeof expected)),
              want)
        << c;
  }
}

TEST(S3mModuleLoading, TruncatedModulesEndWithTheShortReadExit) {
  s3m_writer::Layout layout;
  Module m = s3m_writer::example_module();
  const Bytes whole = s3m_writer::write_module(m, &layout);
  struct Cut {
    const char* name;
    std::size_t size;
  };
  for (const Cut& c : {Cut{"empty file", 0}, Cut{"inside the title", 10}, Cut{"inside the header", 0x30},
                       Cut{"inside the orders", 0x61}, Cut{"inside an instrument", layout.instrument_headers[0] + 0x20},
                       Cut{"inside a pattern", layout.patterns[1] + 10}, Cut{"inside a sample", layout.samples[0] + 3}}) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(c.size));
    const auto run = run_intro(cut);
    EXPECT_EQ(run.result.exit_code, 5) << c.name;
    EXPECT_EQ(run.standard_output, "") << c.name;
  }
}

// The blocks in the order they must go back: records, table, patterns, table, orders,
// channel records.
std::vector<intro::BlockHandle> blocks_in_freeing_order(intro::Program& p) {
  const intro::SongVariables& v = p.song.vars;
  std::vector<intro::BlockHandle> order;
  for (std::uint16_t k = 0; k < v.instrument_count; ++k)
    order.push_back(intro::block_records<intro::BlockHandle>(p, v.instrument_table)[k]);
  order.push_back(v.instrument_table);
  for (std::uint16_t k = 0; k < v.pattern_count; ++k)
    order.push_back(intro::block_records<intro::BlockHandle>(p, v.pattern_table)[k]);
  order.push_back(v.pattern_table);
  order.push_back(v.order_list);
  order.push_back(v.channel_states);
  return order;
}

TEST(S3mModuleMemory, NineFreesInTheDocumentedOrder) {
  // Given a loaded module of three instruments and two patterns (their loading frees
  // three staging buffers first)
  Module m = s3m_writer::example_module();
  m.instruments = {m.instruments[0], m.instruments[0], m.instruments[0]};
  constexpr std::uint32_t staging_frees = 3;
  // When the k-th free of free_module_memory fails (ending the program with 255), then
  // exactly the blocks before it in the documented order are free (DOS marks a free
  // block with owner 0) and the k-th and later are still owned; with no fault all nine
  // go back and the program goes on
  for (std::uint32_t k = 1; k <= 10; ++k) {
    std::vector<intro::BlockHandle> order;
    testing_support::TempDir dir;
    const Bytes file = s3m_writer::write_module(m);
    dir.write_file(intro::module_file_name, std::string(file.begin(), file.end()));
    pc::MachineConfig config;
    config.current_dir = dir.path();
    config.environment = {ultrasnd};
    config.dos_faults = {pc::DosFault{0x49, staging_frees + k, pc::DosError::invalid_block}};
    testing_support::HarnessMachine h(config);
    const auto r = h.run([&](pc::Cpu& cpu) {
      cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
      auto p = std::make_unique<intro::Program>(cpu);
      p->card.card_base_port = card_port;
      ASSERT_TRUE(intro::load_module(*p));
      order = blocks_in_freeing_order(*p);
      intro::free_module_memory(*p);
    });
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(r.result.exit_code, k <= 9 ? 255 : 0) << k;
    std::size_t frees = 0;
    for (const auto& line : testing_support::trace_lines(r.trace, {"int"})) {
      if (line.find("int 21 4900") != std::string::npos) ++frees;
    }
    EXPECT_EQ(frees, staging_frees + std::min<std::uint32_t>(k, 9)) << k;
    const auto memory = h.machine().memory().bytes();
    for (std::size_t i = 0; i < 9; ++i) {
      const std::size_t mcb = (std::size_t{order[i]} - 1) * 16;
      const auto owner = static_cast<std::uint16_t>(memory[mcb + 1] | (memory[mcb + 2] << 8));
      if (i + 1 < k) {
        EXPECT_EQ(owner, 0) << "block " << i << " freed before free " << k;
      } else {
        EXPECT_NE(owner, 0) << "block " << i << " still owned at free " << k;
      }
    }
  }
}

TEST(S3mModuleMemory, NothingIsFreedWithoutACard) {
  const auto r = run_with_module(s3m_writer::example_module(), [&](intro::Program& p) {
    intro::set_no_card(p);
    intro::free_module_memory(p);
  });
  EXPECT_EQ(r.run.result.exit_code, 0);
  EXPECT_EQ(r.run.trace.find("int 21 4900"), std::string::npos);
}

}  // namespace
