// Until the scroller lands: the VGA check and its message.
#include "adscroll/adscroll.h"

#include <array>
#include <cstdint>

#include "pc/bios.h"
#include "pc/dos.h"

namespace adscroll {

void adscroll_main(pc::Cpu& cpu) {
  if (cpu.bios().display_combination().al != 0x1A) {
    static constexpr char message[] = "\r\nYou need a VGA to run this. Buy you a new PC!!!\r\n";
    cpu.dos().write(1, {reinterpret_cast<const std::uint8_t*>(message), sizeof message - 1});
  }
  cpu.dos().terminate(0);
}

}  // namespace adscroll
