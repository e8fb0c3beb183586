// The program's main line.
#include "adscroll/adscroll.h"

#include "adscroll/exit_flash.h"
#include "adscroll/output.h"
#include "adscroll/scroller.h"
#include "adscroll/vga_registers.h"
#include "pc/bios.h"
#include "pc/dos.h"

namespace adscroll {

void adscroll_main(pc::Cpu& cpu) {
  // Only a VGA BIOS knows the display-combination function; an older one leaves AL as is.
  if (cpu.bios().display_combination().al != vga::display_combination_supported) {
    write_line(cpu, "");
    write_line(cpu, "You need a VGA to run this. Buy you a new PC!!!");
    cpu.dos().terminate(0);
  }
  set_up_wide_screen(cpu);
  copy_picture(cpu);
  scroll_until_escape(cpu);
  flash_and_restore(cpu);
  cpu.dos().terminate(0);
}

}  // namespace adscroll
