// The text-mode advert scroller: a VGA check, the wide picture panned to and fro until
// Esc, then the exit flash and the signature. It takes no arguments and ends with exit
// code 0, unless standard output cannot be written (see output.h).
#pragma once

#include "platform/machine.h"

namespace adscroll {

void adscroll_main(platform::Machine machine);

}  // namespace adscroll
