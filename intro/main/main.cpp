/*
 * Runs the program once, from shrinking its DOS block to terminating. The module is loaded only
 * when the environment names a card port; otherwise a notice and a mode change come first and the
 * visuals still run.
 */
#include "intro/main/main.h"

#include <memory>

#include "intro/dos/dos_services.h"
#include "intro/gus/card.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"
#include "intro/visual/visual.h"

namespace intro {

namespace {

constexpr std::uint16_t program_paragraphs = 0x4000;  // 256 KB: code, images, screen, stack
constexpr std::uint8_t bios_mode_text_40 = 0x00;

void print_dollar_string(Program& p, std::span<const std::uint8_t> text) { p.machine.dos_print_dollar(text); }

void main_line(Program& p) {
  if (!p.machine.dos_resize_block(p.machine.dos_get_psp(), program_paragraphs).ok()) terminate(p, 0);

  // card_reset writes through the base port stored here, so it cannot run earlier.
  if (read_card_config(p)) {
    card_reset(p);
    if (!load_module(p)) terminate(p, 0);
  } else {
    print_dollar_string(p, NoCardNotice);
    p.machine.bios_set_video_mode(bios_mode_text_40);
    set_no_card(p);
  }

  run_visual_sequence(p);
  print_dollar_string(p, ClosingText);
  // Also reached on the branch that skipped load_module.
  free_module_memory(p);
  terminate(p, 0);
}

}  // namespace

void intro_main(platform::Machine machine) {
  // The program's data segment lives as long as the program runs.
  auto program = std::make_unique<Program>(machine);
  main_line(*program);
}

}  // namespace intro
