// The text-mode advert scroller.
#pragma once

#include "pc/cpu.h"

namespace adscroll {

void adscroll_main(pc::Cpu& cpu);

}  // namespace adscroll
