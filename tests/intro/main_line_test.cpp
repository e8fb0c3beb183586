// The intro's main line and its DOS service layer: the order of phases, the two texts,
// every exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "intro/dos/dos_services.h"
#include "intro/main/main.h"
#include "intro/program.h"
#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;
using testing_support::TempDir;
using testing_support::trace_lines;

// Drops the last byte, the end mark that DOS function 09h stops at and does not print, so the rest
// can be compared with captured output. The span must hold at least one byte, since the end is
// stepped back without a check.
std::string text_without_terminator(std::span<const std::uint8_t> t) {
  return std::string(t.begin(), t.end() - 1);
}

// The temporary folder is the program's current directory, so the intro finds a module only if the
// test has put one there.
pc::MachineConfig intro_config(const TempDir& dir, std::vector<std::string> env, std::vector<pc::DosFault> faults = {}) {
  pc::MachineConfig c;
  c.current_dir = dir.path();
  c.environment = std::move(env);
  c.dos_faults = std::move(faults);
  return c;
}

// Without ULTRASND the notice comes first, then the whole sequence in silence, then the
// closing text; exit code 0.
TEST(IntroMainLine, NoCardPrintsTheNoticeThenTheClosingText) {
  // The folder stays empty: without ULTRASND the run still ends with 0, while the same lack of a
  // module gives 2 once a card is configured.
  TempDir dir;
  HarnessMachine h(intro_config(dir, {"PATH=C:\\"}));
  const auto run = h.run(&intro::intro_main);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.standard_output,
            text_without_terminator(intro::NoCardNotice) + text_without_terminator(intro::ClosingText));
  // The notice, then 40-column text mode, before the sequence switches to mode 13h.
  const auto calls = trace_lines(run.trace, {"int"});
  // An assertion that stops the test here, because the lines below index up to calls[5].
  ASSERT_GE(calls.size(), 6u);
  EXPECT_NE(calls[3].find("int 21 0900"), std::string::npos);
  EXPECT_NE(calls[4].find("int 10 0000"), std::string::npos);
  EXPECT_NE(calls[5].find("int 10 0013"), std::string::npos);
  EXPECT_EQ(h.machine().gus()->base_port(), 0x240) << "a card sits in the machine, unused";
}

TEST(IntroMainLine, ClosingTextCarriesCodePage437BytesUnchanged) {
  const std::string text = text_without_terminator(intro::ClosingText);
  // In code page 437, AE and AF are the double angle quotes, FA a raised dot and FD a superscript
  // two. The hex escape before the "o" ends there because "o" is no hex digit.
  EXPECT_NE(text.find(" \xAE Molk\xFA\xFDo \xAF \r\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("All code, graphics and music by Pelunor\r\n\r\n"
                               "Greetings go out to the following groups :\r\n  "));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  // The 5 is the length of the colon, line end and two-space indent, so the cut starts at the
  // first name and stops before the blank line.
  const std::string greetings = text.substr(text.find(":\r\n  ") + 5, text.find("\r\n\r\n \xAE") - text.find(":\r\n  ") - 5);
  // Nine commas separate ten names.
  EXPECT_EQ(std::count(greetings.begin(), greetings.end(), ','), 9) << greetings;
  EXPECT_EQ(greetings.find(", "), std::string::npos);
  // The invented names are lower case, and the line stays clear of the 80-column screen's
  // last columns, so DOS never wraps it inside a name.
  EXPECT_LE(greetings.size() + 2, 78u) << greetings;
  EXPECT_TRUE(std::all_of(greetings.begin(), greetings.end(),
                          [](char c) { return (c >= 'a' && c <= 'z') || c == ',' || c == ' '; }))
      << greetings;
  // Measures each line without its CR LF pair, then steps 2 past it. Anything after the last pair
  // would not be measured.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    EXPECT_LE(end - at, 78u) << text.substr(at, end - at);
  }
}

// One early end: `prepare` fills the folder before the machine is built, and `faults` lists the
// DOS calls to fail as function, occurrence and error.
struct ExitCase {
  const char* what;
  std::vector<std::string> env;
  std::function<void(const TempDir&)> prepare;
  std::vector<pc::DosFault> faults;
  int exit_code;
};

// Every early end is silent: nothing on standard output.
TEST(IntroMainLine, EarlyEndsAreSilentWithTheirExitCodes) {
  // The refused resize also runs in an empty folder, yet expects 0 and not the 2 of a missing
  // module, so that end must come before the module is opened.
  const ExitCase cases[] = {
      {"memory resize refused", {"ULTRASND=240"}, [](const TempDir&) {}, {{0x4A, 1, pc::DosError::insufficient_memory}}, 0},
      {"module missing", {"ULTRASND=240,3,3,5,5"}, [](const TempDir&) {}, {}, 2},
      {"module is a directory", {"ULTRASND=240"},
       [](const TempDir& d) { std::filesystem::create_directory(d / "MOLK20.S3M"); }, {}, 5},
      {"module ends early", {"ULTRASND=240"}, [](const TempDir& d) { d.write_file("MOLK20.S3M", "short"); }, {}, 5},
      {"read refused by DOS", {"ULTRASND=240"}, [](const TempDir& d) { d.write_file("MOLK20.S3M", std::string(64, 'x')); },
       {{0x3F, 1, pc::DosError::access_denied}}, 5},
  };
  for (const ExitCase& c : cases) {
    // A new folder for each case keeps one case's module, or the directory of that name, out of
    // the next.
    TempDir dir;
    c.prepare(dir);
    HarnessMachine h(intro_config(dir, c.env, c.faults));
    const auto run = h.run(&intro::intro_main);
    EXPECT_EQ(run.result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.standard_output, "") << c.what;
  }
}

// The service layer ends the program with its fixed codes: 255 for memory, 5 for a block
// read, the DOS error for everything else.
TEST(IntroDosServices, FailuresEndTheProgramWithTheLayersCodes) {
  struct Case {
    const char* what;
    pc::DosFault fault;
    std::function<void(intro::Program&, intro::FileHandle)> call;
    int exit_code;
  };
  // Where a code is fixed, the injected error differs from it: the block read gets error 6 but
  // must end with 5. Byte read, word read and seek must pass the DOS error through.
  const Case cases[] = {
      {"allocate", {0x48, 1, pc::DosError::insufficient_memory}, [](intro::Program& p, intro::FileHandle) { intro::block_alloc(p, 64); }, 255},
      {"free", {0x49, 1, pc::DosError::invalid_block}, [](intro::Program& p, intro::FileHandle) { intro::block_free(p, intro::block_alloc(p, 1)); }, 255},
      {"block read", {0x3F, 1, pc::DosError::invalid_handle},
       [](intro::Program& p, intro::FileHandle f) {
         std::uint8_t b[4];
         intro::file_read_block(p, f, b, 4);
       }, 5},
      {"byte read", {0x3F, 1, pc::DosError::invalid_handle}, [](intro::Program& p, intro::FileHandle f) { intro::file_read_u8(p, f); }, 6},
      {"word read", {0x3F, 1, pc::DosError::access_denied}, [](intro::Program& p, intro::FileHandle f) { intro::file_read_u16(p, f); }, 5},
      {"seek", {0x42, 1, pc::DosError::invalid_handle}, [](intro::Program& p, intro::FileHandle f) { intro::file_seek(p, f, 3); }, 6},
      {"byte read at the end", {0, 0, {}}, [](intro::Program& p, intro::FileHandle f) {
         // Offset 4 is the end of the four-byte file, where DOS reports success with zero bytes
         // read; the layer must still end the program, with 5.
         intro::file_seek(p, f, 4);
         intro::file_read_u8(p, f);
       }, 5},
      {"dword read past the end", {0, 0, {}}, [](intro::Program& p, intro::FileHandle f) {
         // From offset 1 only three of the four bytes needed are left.
         intro::file_seek(p, f, 1);
         intro::file_read_u32(p, f);
       }, 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write_file("F", "abcd");
    pc::MachineConfig config = intro_config(dir, {});
    // Function 0 marks a case without an injected fault, where the file's length alone causes the
    // failure.
    if (c.fault.function) config.dos_faults = {c.fault};
    HarnessMachine h(config);
    const auto run = h.run([&](pc::Cpu& cpu) {
      intro::Program p(cpu);
      // Cuts the program's own block to 0x4000 paragraphs, 256 KB, to leave memory for
      // block_alloc.
      cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
      const intro::FileHandle f = intro::file_open(p, "F");
      c.call(p, f);
      // Reached only if the call returns. No case expects 77, so a failure that does not end the
      // program shows up.
      intro::terminate(p, 77);
    });
    EXPECT_EQ(run.result.exit_code, c.exit_code) << c.what;
  }
}

// A block holds at least the size asked: size / 16 + 1 paragraphs.
TEST(IntroDosServices, BlockSizes) {
  HarnessMachine h;
  h.run([](pc::Cpu& cpu) {
    intro::Program p(cpu);
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    // 64 / 16 + 1 is 5 paragraphs, 80 bytes: an exact multiple gets a whole paragraph extra, and 0
    // still gets one. Asking 65535 gives 65536, too big for 16 bits, hence the size_t comparison.
    // Nothing is freed between rounds, so all five blocks must fit together.
    for (auto [ask, got] : {std::pair{64, 80}, {0, 16}, {65535, 65536}, {15, 16}, {16, 32}})
      EXPECT_EQ(intro::block_bytes(p, intro::block_alloc(p, static_cast<std::uint16_t>(ask))).size(),
                static_cast<std::size_t>(got)) << ask;
    intro::terminate(p, 0);
  });
}

}  // namespace
