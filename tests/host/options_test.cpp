// Parsing of the machine options that have a syntax of their own.
#include <gtest/gtest.h>

#include "host/options.h"

namespace {

TEST(KeyList, ParsesSecondsAndHexScanCodes) {
  std::string error;
  const auto keys = host::parse_key_list("5:01,5.05:81,0:1c", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[1].at_ps, pc::seconds_to_ps(5.05));
  EXPECT_EQ((*keys)[1].scancode, 0x81);
  EXPECT_EQ((*keys)[2].scancode, 0x1C);
  for (const char* bad : {"5", "5:", ":01", "-1:01", "5:100", "5:0g", "5:01,"}) EXPECT_FALSE(host::parse_key_list(bad, error)) << bad;
}

host::ParsedOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "intro");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return host::parse_options(static_cast<int>(argv.size()), argv.data(), "intro");
}

// Each bus by its name, the 16-bit ISA card when none is named, and an unknown name a
// host error.
TEST(VgaBusOption, NamesTheBusAndDefaultsToSixteenBitIsa) {
  const std::pair<const char*, pc::vga::Bus> names[] = {{"isa8", pc::vga::Bus::isa8},
                                                        {"isa16", pc::vga::Bus::isa16},
                                                        {"local", pc::vga::Bus::local},
                                                        {"instant", pc::vga::Bus::instant}};
  for (const auto& [name, bus] : names) {
    const auto parsed = parse({"--vga-bus", name});
    ASSERT_TRUE(parsed.options) << name;
    EXPECT_EQ(parsed.options->vga_bus, bus) << name;
  }
  const auto unnamed = parse({});
  ASSERT_TRUE(unnamed.options);
  EXPECT_EQ(unnamed.options->vga_bus, pc::vga::Bus::isa16);
  const auto bad = parse({"--vga-bus", "pci"});
  EXPECT_FALSE(bad.options);
  EXPECT_EQ(bad.exit_code, 64);
}

// The card's ports run from 200 to 2F0 in steps of 10, both ends included; past either
// end, or between two steps, the option is a host error.
TEST(GusPortOption, TakesTheCardsWholeRangeAndNothingBeyond) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"200", 0x200}, {"2F0", 0x2F0}, {"0x2f0", 0x2F0}, {"240", 0x240},      {"1F0", std::nullopt},
      {"2F8", std::nullopt}, {"300", std::nullopt}, {"245", std::nullopt}, {"10200", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    const auto parsed = parse({"--gus-port", text});
    if (port) {
      ASSERT_TRUE(parsed.options) << text;
      EXPECT_EQ(parsed.options->gus_port, port) << text;
    } else {
      EXPECT_FALSE(parsed.options) << text;
      EXPECT_EQ(parsed.exit_code, 64) << text;
    }
  }
}

}  // namespace
