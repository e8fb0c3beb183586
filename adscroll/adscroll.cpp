// The program's main line.
#include "adscroll/adscroll.h"

#include "adscroll/exit_flash.h"
#include "adscroll/output.h"
#include "adscroll/scroller.h"
#include "adscroll/vga_registers.h"
#include "platform/machine.h"

namespace adscroll {

void adscroll_main(platform::Machine machine) {
  // Only a VGA BIOS knows the display-combination function; an older one leaves AL as is.
  if (machine.bios_display_combination().al != vga::display_combination_supported) {
    write_line(machine, "");
    write_line(machine, "You need a VGA to run this. Buy you a new PC!!!");
    machine.dos_terminate(0);
  }
  set_up_wide_screen(machine);
  copy_picture(machine);
  scroll_until_escape(machine);
  flash_and_restore(machine);
  machine.dos_terminate(0);
}

}  // namespace adscroll
