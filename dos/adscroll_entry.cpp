// ADSCROLL.EXE: the start-up enters the scroller on this machine.
#include "adscroll/adscroll.h"
#include "dos/runtime.h"

namespace dos {
void run_program() { adscroll::adscroll_main(platform::Machine{}); }
}  // namespace dos
