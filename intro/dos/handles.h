// The handles DOS gives the intro: a file handle, and a memory block named by its
// paragraph address. State records keep them, so they live apart from the services.
#pragma once

#include <cstdint>

namespace intro {

using FileHandle = std::uint16_t;
using BlockHandle = std::uint16_t;  // the block's paragraph address

}  // namespace intro
