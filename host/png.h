// PNG files of the emulated display's pictures, through libpng: 8-bit indexed with its
// palette for mode 13h, 8-bit RGB for the text modes.
#pragma once

#include <string>

#include "pc/vga/vga.h"

namespace host {

// Empty on success, else what went wrong (for a message on stderr).
std::string write_png(const std::string& path, const pc::VgaPicture& picture);

}  // namespace host
