// The text-mode advert scroller: a VGA check, the wide picture panned to and fro until
// Esc, then the exit flash and the signature. It takes no arguments and ends with exit
// code 0, unless standard output cannot be written (see output.h).
#pragma once

#include "pc/cpu.h"

namespace adscroll {

void adscroll_main(pc::Cpu& cpu);

}  // namespace adscroll
